/*
 * Builds the records of messages that are split over several 32-byte slots. Records have to be
 * built in index order with one running sum: the First starts it, each Consecutive adds to it, and
 * the last one looks at the result. Consecutives share their First and answer timestamp and filter
 * questions through it. For 0x0D and 0x0E the First holds the timestamp apart from its data, and
 * the index-1 record takes it back in, so that joining the data in order yields the packet.
 */
#include "velnor/disk/zylextended.h"

#include "velnor/disk/zylbytes.h"

#include <algorithm>

namespace velnor {

namespace {

using zylbytes::At;
using zylbytes::LongSum;
using zylbytes::UpperHalfWord;
using zylbytes::WordSum;

constexpr size_t PayloadBytes = 28;
constexpr size_t LastPayloadBytes = 24;
// Where the timestamp of a packet record lies.
constexpr size_t PacketTimestampOffset = 16;

bool InRange(uint64_t time, const ZylMessageReadFilter& readFilter) {
	return readFilter.startTimestamp <= time && time <= readFilter.endTimestamp;
}

// `overhead` is what a message of `count` records carries less than 28 bytes a record. A count the index cannot
// reach is never assembled, so reserving for it would only take memory a broken record asks for.
void ReserveMessage(std::shared_ptr<Packet>& packet, uint32_t count, uint32_t maxCount, size_t overhead) {
	// Count 0 would make the subtraction wrap. The overhead is what the First and the last record
	// lack: for 0x0D, 28 - 12 and 28 - 24 add up to 20, so three records reserve 84 - 20 = 64
	// bytes.
	if (count >= 1 && count <= maxCount)
		packet->data.reserve(size_t(count) * PayloadBytes - overhead);
}

// The First keeps the packet's first bytes and its timestamp apart; the packet has the timestamp at offset 16, so
// it goes back in after the first `fromIndexOne` bytes of the index-1 record.
void InsertTimestamp(std::vector<uint8_t>& indexOneData, size_t fromIndexOne, uint64_t timestamp) {
	uint8_t stamp[8];
	littleendian::Write<uint64_t>(stamp, 0, timestamp);
	// The clamp keeps the insert inside the vector. A 0x0D First holds 12 packet bytes, so 16 - 12
	// = 4 bytes of the index-1 record come before the stamp; a 0x0E First holds 10, so 6 do.
	const size_t at = std::min(fromIndexOne, indexOneData.size());
	indexOneData.insert(indexOneData.begin() + static_cast<std::ptrdiff_t>(at), std::begin(stamp), std::end(stamp));
}

// A 0x0F First counts its message in bytes: 14 in the First, 24 in a second and last record, 28 in every other.
uint32_t RecordsFor0FBytes(uint16_t bytes) {
	if (bytes <= 14)
		return 1;
	if (bytes <= 38)
		return 2;
	// The 27 rounds up: 39 bytes give 2 + 28 / 28 = 3 records, 66 still give 3 and 67 give 4.
	// Large byte counts come out above MaxCount, which the users of count have to test.
	return 2 + (bytes - 38 + 27) / 28;
}

} // namespace

ZylMessagePlace ZylPlaceOf(Zyl::Type type, const uint8_t* record) {
	if (type == Zyl::Type::AA0E)
		return {record[2], record[3]};
	// Index in bits 0-8, sequence in bits 9-15.
	const uint16_t word = At<uint16_t>(record, 2);
	// 0x0605 splits into index 5 and sequence 3.
	return {static_cast<uint16_t>(word & 0x1FF), static_cast<uint16_t>(word >> 9)};
}

ZylExtendedMessage::ZylExtendedMessage(Type recordType, const uint8_t* record, size_t payloadOffset,
                                       size_t payloadLength, std::optional<uint8_t> networkIndex)
    : ZylMessage(recordType) {
	data.assign(record + payloadOffset, record + payloadOffset + payloadLength);
	network = Network(networkIndex ? Network::GetNetIDFromScrivoNetwork(*networkIndex) : Network::NetID::INVALID);
}

void ZylExtendedMessage::appendPacket(const std::shared_ptr<Packet>& packet) const {
	packet->data.insert(packet->data.end(), data.begin(), data.end());
	// The first record with a valid network decides; later ones do not replace it.
	if (packet->network.getNetID() == Network::NetID::INVALID)
		packet->network = network;
}

Zyl0D::Zyl0D(const uint8_t* record, size_t payloadOffset, size_t payloadLength, std::optional<uint8_t> networkIndex)
    : ZylExtendedMessage(Type::AA0D, record, payloadOffset, payloadLength, networkIndex) {
	const auto place = ZylPlaceOf(Type::AA0D, record);
	index = place.index;
	sequence = place.sequence;
}

Zyl0E::Zyl0E(const uint8_t* record, size_t payloadOffset, size_t payloadLength, std::optional<uint8_t> networkIndex)
    : ZylExtendedMessage(Type::AA0E, record, payloadOffset, payloadLength, networkIndex) {
	const auto place = ZylPlaceOf(Type::AA0E, record);
	index = place.index;
	sequence = place.sequence;
}

Zyl0F::Zyl0F(const uint8_t* record, size_t payloadOffset, size_t payloadLength, std::optional<uint8_t> networkIndex)
    : ZylExtendedMessage(Type::AA0F, record, payloadOffset, payloadLength, networkIndex) {
	const auto place = ZylPlaceOf(Type::AA0F, record);
	index = place.index;
	sequence = place.sequence;
}

Zyl0DFirst::Zyl0DFirst(const uint8_t* record, uint32_t& runningSum) : Zyl0D(record, 8, 12, record[29]) {
	key = At<uint16_t>(record, 4);
	count = At<uint16_t>(record, 6);
	timestamp = At<uint64_t>(record, 20) & ZylTimestampMask;
	byte28 = record[28];
	check = At<uint16_t>(record, 30);
	// The timestamp is summed in two halves with bit 63 already cleared, so it must be read before
	// this line.
	runningSum += LongSum(record, 8, 3) + static_cast<uint32_t>(timestamp) + static_cast<uint32_t>(timestamp >> 32);
	doChecksum(record);
}

void Zyl0DFirst::doChecksum(const uint8_t* record) {
	checksumFailed = WordSum(record, 0, 14) != At<uint16_t>(record, 30);
}

void Zyl0DFirst::reservePacketData(std::shared_ptr<Packet>& packet) const {
	ReserveMessage(packet, count, MaxCount, 20);
}

bool Zyl0DFirst::filter(const ZylMessageReadFilter& readFilter) const {
	return (readFilter.key == 0xFFFF || readFilter.key == key) && InRange(getTimestamp(), readFilter);
}

void Zyl0DFirst::reorderPayload(std::vector<uint8_t>& indexOneData) const {
	InsertTimestamp(indexOneData, PacketTimestampOffset - data.size(), timestamp);
}

Zyl0EFirst::Zyl0EFirst(const uint8_t* record, uint32_t& runningSum) : Zyl0E(record, 10, 10, record[28]) {
	key = At<uint16_t>(record, 4);
	count = At<uint32_t>(record, 6);
	const uint64_t stored = At<uint64_t>(record, 20);
	// Bit 63 is kept apart, so that the range test sees plain ticks and reorderPayload can restore
	// the packet's own eight bytes.
	timestampFlag = (stored & ~ZylTimestampMask) != 0;
	timestamp = stored & ZylTimestampMask;
	check = At<uint16_t>(record, 30);
	// The payload starts at byte 10, two bytes into a word, hence the half word. The timestamp is
	// no part of this sum, unlike in 0x0D.
	runningSum = UpperHalfWord(record, 10) + At<uint32_t>(record, 12) + At<uint32_t>(record, 16);
	doChecksum(record);
}

void Zyl0EFirst::doChecksum(const uint8_t* record) {
	checksumFailed = WordSum(record, 0, 14) != At<uint16_t>(record, 30);
}

void Zyl0EFirst::reservePacketData(std::shared_ptr<Packet>& packet) const {
	ReserveMessage(packet, count, MaxCount, 22);
}

bool Zyl0EFirst::filter(const ZylMessageReadFilter& readFilter) const {
	return (readFilter.key == 0xFFFF || readFilter.key == key) && InRange(getTimestamp(), readFilter);
}

void Zyl0EFirst::reorderPayload(std::vector<uint8_t>& indexOneData) {
	if (timestampFlag)
		timestamp |= ~ZylTimestampMask;
	InsertTimestamp(indexOneData, PacketTimestampOffset - data.size(), timestamp);
}

Zyl0FFirst::Zyl0FFirst(const uint8_t* record, uint32_t& runningSum) : Zyl0F(record, 18, 14, std::nullopt) {
	key = At<uint16_t>(record, 4);
	count = RecordsFor0FBytes(At<uint16_t>(record, 6));
	timestamp = At<uint64_t>(record, 8);
	check = At<uint16_t>(record, 16);
	runningSum = UpperHalfWord(record, 18) + LongSum(record, 20, 3);
	doChecksum(record);
}

void Zyl0FFirst::doChecksum(const uint8_t* record) {
	// The stored check is one of the words it is compared with the sum of; that is how the log's files are read.
	checksumFailed = WordSum(record, 0, 14) != At<uint16_t>(record, 16);
}

void Zyl0FFirst::reservePacketData(std::shared_ptr<Packet>& packet) const {
	ReserveMessage(packet, count, MaxCount, 18);
}

bool Zyl0FFirst::filter(const ZylMessageReadFilter& readFilter) const {
	return readFilter.key == key && InRange(getTimestamp(), readFilter);
}

template <class Base, class First>
ZylSummedConsecutive<Base, First>::ZylSummedConsecutive(const uint8_t* record, uint32_t& runningSum,
                                                        std::shared_ptr<First> firstRecord, bool last)
    : Base(record, 4, last ? LastPayloadBytes : PayloadBytes, std::nullopt), first(std::move(firstRecord)),
      lastRecord(last) {
	// Only payload is summed: six words in the last record, whose u32 at 28 is the message check.
	// The sum is taken from the raw record, so the timestamp inserted into data below does not
	// disturb it.
	runningSum += LongSum(record, 4, last ? 6 : 7);
	sumAfter = runningSum;
	if (last)
		messageCheck = At<uint32_t>(record, 28);
	// The parameter has been moved from, so the member is tested. Without a First, count stays 0
	// and no timestamp is put back.
	if (first) {
		this->count = first->count;
		if (this->index == 1)
			first->reorderPayload(this->data);
	}
	doChecksum(record);
}

template <class Base, class First>
void ZylSummedConsecutive<Base, First>::doChecksum(const uint8_t* record) {
	if (this->index == 1)
		this->checksumFailed = false;
	else if (lastRecord)
		this->checksumFailed = sumAfter != At<uint32_t>(record, 28);
	else
		this->checksumFailed = first && first->checksumFailed;
}

// The member definitions are in this source file, so other sources can link only against the
// combinations instantiated here.
template class ZylSummedConsecutive<Zyl0D, Zyl0DFirst>;
template class ZylSummedConsecutive<Zyl0E, Zyl0EFirst>;

Zyl0FConsecutive::Zyl0FConsecutive(const uint8_t* record, uint32_t& runningSum,
                                   std::shared_ptr<Zyl0FFirst> firstRecord, bool last)
    : Zyl0F(record, 4, last ? LastPayloadBytes : PayloadBytes, last ? std::nullopt : std::optional(record[28])),
      first(std::move(firstRecord)), lastRecord(last) {
	// The first word and, in the last record, the closing word are summed too. With 5 as the sum
	// so far, the last record's words must add up to 0xFFFFFFFB for the 32-bit sum to wrap to 0.
	runningSum += LongSum(record, 0, 8);
	sumAfter = runningSum;
	if (first)
		count = first->count;
	doChecksum(record);
}

void Zyl0FConsecutive::doChecksum(const uint8_t*) {
	// The bytes passed in play no part: the result rests on the sum taken at construction.
	checksumFailed = lastRecord && sumAfter != 0;
}

} // namespace velnor
