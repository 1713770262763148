/*
 * Decodes a record that holds a complete 24-byte packet and decides whether it fails its check or
 * passes a read filter.
 */
#include "velnor/disk/zyl0b.h"

#include "velnor/disk/zylbytes.h"

namespace velnor {

using zylbytes::At;

Zyl0B::Zyl0B(const uint8_t* record) : ZylMessage(Type::AA0B) {
	key = At<uint16_t>(record, 2);
	data.assign(record + 4, record + 28);
	// Record byte 20 is packet byte 16, so the stamp also stays in data, bit 63 included.
	timestamp = At<uint64_t>(record, 20);
	byte28 = record[28];
	network = Network(Network::GetNetIDFromScrivoNetwork(record[29]));
	check = At<uint16_t>(record, 30);
	doChecksum(record);
}

void Zyl0B::doChecksum(const uint8_t* record) {
	checksumFailed = zylbytes::WordSum(record, 0, 14) != At<uint16_t>(record, 30);
}

bool Zyl0B::filter(const ZylMessageReadFilter& readFilter) const {
	const uint64_t time = getTimestamp();
	return (readFilter.key == 0xFFFF || readFilter.key == key) && readFilter.startTimestamp <= time &&
	       time <= readFilter.endTimestamp;
}

} // namespace velnor
