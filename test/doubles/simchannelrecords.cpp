/*
 * Decides by serial prefix whether a device uses typed records, wraps device payloads into such
 * records, and unwraps the host's stream back into plain protocol bytes. The unwrapping reader
 * keeps an unfinished record between calls, so a host may cut its stream anywhere.
 */
#include "test/doubles/simchannelrecords.h"

namespace velnor::sim {

bool SpeaksChannelRecords(const std::string& serial) {
	return serial.starts_with("40") || serial.starts_with("30");
}

std::vector<uint8_t> buildChannelRecord(uint8_t type, const std::vector<uint8_t>& payload) {
	if (payload.size() > channelrecord::MaxPayload)
		return {};
	std::vector<uint8_t> record = {type, static_cast<uint8_t>(payload.size()),
	                               static_cast<uint8_t>(payload.size() >> 8)};
	record.insert(record.end(), payload.begin(), payload.end());
	return record;
}

std::vector<uint8_t> HostRecordReader::feed(const uint8_t* data, size_t size) {
	buffer.insert(buffer.end(), data, data + size);
	std::vector<uint8_t> plain;
	size_t at = 0;
	// Each pass consumes one whole record or one stray byte, and stops at a record whose end has
	// not arrived. With 20 02 00 AA BB the two payload bytes come out; with only 20 02 00 AA
	// nothing does, and the four bytes wait for the next call.
	while (at < buffer.size()) {
		const uint8_t type = buffer[at];
		if (type == channelrecord::RawSDRead) {
			if (buffer.size() - at < channelrecord::RawSDReadLength)
				break;
			plain.insert(plain.end(), buffer.begin() + at, buffer.begin() + at + channelrecord::RawSDReadLength);
			at += channelrecord::RawSDReadLength;
			continue;
		}
		if (type != channelrecord::HostPacket) {
			stray++;
			at++;
			continue;
		}
		if (buffer.size() - at < 3)
			break;
		const size_t length = buffer[at + 1] | (buffer[at + 2] << 8);
		if (buffer.size() - at < 3 + length)
			break;
		plain.insert(plain.end(), buffer.begin() + at + 3, buffer.begin() + at + 3 + length);
		at += 3 + length;
	}
	buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
	return plain;
}

} // namespace velnor::sim
