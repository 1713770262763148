/*
 * Builds log records field by field, with their checks written after the fields they cover. Single
 * records are sealed on their own; longer packets and payloads are split into a First and
 * Consecutives, and the last of these carries a sum over the message. The builders keep no state
 * between calls, so the caller supplies sequence numbers. The log writer does this for frames: it
 * picks the record type from the packet's size and timestamp, counts the sequences and appends the
 * bytes to its log.
 */
#include "test/doubles/simzyl.h"

#include <algorithm>

namespace velnor::sim {

namespace {

constexpr size_t RecordBytes = 32;
constexpr size_t LongRecordBytes = 512;
// Four header bytes leave 28 of a record's 32; the last record gives up four more for the sum at
// byte 28.
constexpr size_t ConsecutivePayload = 28;
constexpr size_t LastPayload = 24;
constexpr size_t PacketStampAt = 16;

// Like the other put and get helpers, this does no bounds check: the whole field must lie inside
// the record.
void put16(ZylRecord& out, size_t at, uint16_t value) {
	out[at] = static_cast<uint8_t>(value);
	out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(ZylRecord& out, size_t at, uint32_t value) {
	for (size_t i = 0; i < 4; i++)
		out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void put64(ZylRecord& out, size_t at, uint64_t value) {
	for (size_t i = 0; i < 8; i++)
		out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t get16(const ZylRecord& in, size_t at) {
	return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

uint32_t get32(const ZylRecord& in, size_t at) {
	uint32_t value = 0;
	for (size_t i = 0; i < 4; i++)
		value |= static_cast<uint32_t>(in[at + i]) << (8 * i);
	return value;
}

// The zero fill matters: fields left unset count as 0 in the checks, and payload space past the
// end of the data stays 0.
ZylRecord started(uint8_t type, size_t size = RecordBytes) {
	ZylRecord record(size, 0);
	record[0] = ZylMarkerByte;
	record[1] = type;
	return record;
}

// The sum of the 16-bit words first..last, kept in 16 bits.
uint16_t wordSum(const ZylRecord& record, size_t first, size_t last) {
	uint16_t sum = 0;
	// These are word numbers, not byte offsets, and `last` is included: word 14 is bytes 28 and
	// 29.
	for (size_t word = first; word <= last; word++)
		sum = static_cast<uint16_t>(sum + get16(record, 2 * word));
	return sum;
}

// Here `at` is a byte offset and `words` a count of 32-bit words, so (4, 6) covers bytes 4 to 27.
// The sum wraps at 32 bits.
uint32_t longSum(const ZylRecord& record, size_t at, size_t words) {
	uint32_t sum = 0;
	for (size_t i = 0; i < words; i++)
		sum += get32(record, at + 4 * i);
	return sum;
}

// Covers bytes 0 to 29, so it must run after every other field is set; a later change would make
// the check stale.
void sealWords(ZylRecord& record) {
	put16(record, 30, wordSum(record, 0, 14));
}

// The bytes that follow the First's own part, cut into Consecutives of 28 bytes and a last one of 24; a message has
// at least one Consecutive.
std::vector<ZylRecord> consecutives(uint8_t type, const std::vector<uint8_t>& rest,
                                    void (*number)(ZylRecord&, uint8_t sequence, uint16_t index),
                                    uint8_t sequence) {
	// Rounds up what does not fit the last record: 24 bytes need 1 record, 25 to 52 need 2, 53
	// need 3. With 25 bytes the first record takes them all and the last carries only zeros.
	size_t records = 1;
	if (rest.size() > LastPayload)
		records += (rest.size() - LastPayload + ConsecutivePayload - 1) / ConsecutivePayload;
	std::vector<ZylRecord> out;
	size_t taken = 0;
	for (size_t i = 0; i < records; i++) {
		ZylRecord record = started(type);
		// Index 0 belongs to the First, so Consecutives count from 1.
		number(record, sequence, static_cast<uint16_t>(i + 1));
		const size_t room = i + 1 == records ? LastPayload : ConsecutivePayload;
		const size_t count = std::min(room, rest.size() - taken);
		std::copy_n(rest.begin() + static_cast<std::ptrdiff_t>(taken), count, record.begin() + 4);
		taken += count;
		out.push_back(std::move(record));
	}
	return out;
}

// Seven bits of sequence above nine bits of index: sequence 3, index 2 gives 0x0602, stored as 02
// 06. Higher bits of either are cut off.
void numberWide(ZylRecord& record, uint8_t sequence, uint16_t index) {
	put16(record, 2, static_cast<uint16_t>(((sequence & 0x7F) << 9) | (index & 0x1FF)));
}

void numberByBytes(ZylRecord& record, uint8_t sequence, uint16_t index) {
	record[2] = static_cast<uint8_t>(index);
	record[3] = sequence;
}

// 0x0D and 0x0E: the First keeps `head` packet bytes and the timestamp; the rest of the packet, without the
// timestamp, goes into the Consecutives, and the last one's u32 at 28 is the sum of every payload word.
std::vector<ZylRecord> timestampedMessage(uint8_t type, uint8_t sequence, uint8_t networkIndex, uint16_t key,
                                          const std::vector<uint8_t>& packet) {
	if (packet.size() <= LastPayload)
		return {};
	const bool wide = type == 0x0D;
	const size_t head = wide ? 12 : 10;
	// Skips the eight timestamp bytes, which the First carries. A 32-byte packet as 0x0D leaves 4
	// + 8 = 12 bytes, which fit one Consecutive.
	std::vector<uint8_t> rest(packet.begin() + static_cast<std::ptrdiff_t>(head), packet.begin() + PacketStampAt);
	rest.insert(rest.end(), packet.begin() + PacketStampAt + 8, packet.end());
	auto out = consecutives(type, rest, wide ? numberWide : numberByBytes, sequence);

	ZylRecord first = started(type);
	uint64_t stamp = 0;
	for (size_t i = 0; i < 8; i++)
		stamp |= static_cast<uint64_t>(packet[PacketStampAt + i]) << (8 * i);
	// The First is counted too, though it joins `out` only at the end.
	const uint32_t count = static_cast<uint32_t>(out.size() + 1);
	(wide ? numberWide : numberByBytes)(first, sequence, 0);
	put16(first, 4, key);
	// The head ends right before the timestamp at byte 20: 12 bytes start at 8, 10 bytes start at
	// 10.
	std::copy_n(packet.begin(), head, first.begin() + 20 - static_cast<std::ptrdiff_t>(head));
	uint32_t sum = 0;
	if (wide) {
		// Cleared before the stamp is stored and summed, so the record and the sum agree.
		stamp &= ~(uint64_t(1) << 63);
		put16(first, 6, static_cast<uint16_t>(count));
		first[29] = networkIndex;
		sum = longSum(first, 8, 3);
	} else {
		put32(first, 6, count);
		first[28] = networkIndex;
		// Ten head bytes are not a whole number of 32-bit words, so the first two count as the
		// upper half of a word whose lower half is 0.
		sum = (static_cast<uint32_t>(get16(first, 10)) << 16) + longSum(first, 12, 2);
	}
	put64(first, 20, stamp);
	// Only 0x0D counts the timestamp in the message sum.
	if (wide)
		sum += static_cast<uint32_t>(stamp) + static_cast<uint32_t>(stamp >> 32);
	sealWords(first);

	// `out` still holds just the Consecutives here. The last one adds six words instead of seven,
	// because its seventh is the place of the sum.
	for (size_t i = 0; i < out.size(); i++)
		sum += longSum(out[i], 4, i + 1 == out.size() ? 6 : 7);
	put32(out.back(), 28, sum);
	out.insert(out.begin(), std::move(first));
	return out;
}

} // namespace

ZylRecord zylPad() {
	return started(0x00);
}

ZylRecord zylMarker(uint8_t type) {
	return started(type);
}

ZylRecord zylStatus(uint8_t type, uint64_t ticks, uint8_t seed) {
	ZylRecord record = started(type, type == 0x6A ? LongRecordBytes : RecordBytes);
	// The pattern also fills the timestamp and check positions, which are overwritten below; the
	// checks must therefore come last.
	for (size_t i = 2; i < record.size(); i++)
		record[i] = static_cast<uint8_t>(seed + 7 * i);
	switch (type) {
	case 0x02:
	case 0x03:
	case 0x04:
	case 0x05:
		put64(record, 6, ticks);
		break;
	case 0x0C:
		put64(record, 20, ticks);
		break;
	case 0x6A:
		put64(record, 46, ticks);
		break;
	default:
		put64(record, 22, ticks);
		break;
	}
	switch (type) {
	case 0x03:
	case 0x04:
	case 0x05:
		// This check sits in the middle of the record and covers bytes 0 to 13 only, which include
		// the timestamp.
		put16(record, 14, wordSum(record, 0, 6));
		break;
	case 0x6A: {
		uint32_t data = 0;
		for (size_t i = 56; i < 508; i++)
			data += record[i];
		put32(record, 508, data);
		// Example: if the timestamp's upper six bytes sum to 255, 0x0100 is stored, and 255 + 1 +
		// 0 is again 0x0100.
		unsigned head = 0;
		for (size_t i = 48; i < 54; i++)
			head += record[i];
		// The stored u16 counts among the bytes it sums: its high byte must be head / 255, its low byte is free.
		put16(record, 54, static_cast<uint16_t>((head / 255) << 8));
		break;
	}
	default:
		sealWords(record);
		break;
	}
	return record;
}

ZylRecord zyl0B(uint8_t networkIndex, uint16_t key, const std::vector<uint8_t>& packet) {
	ZylRecord record = started(0x0B);
	// Any other length yields an empty record, which adds nothing when appended to a log.
	if (packet.size() != LastPayload)
		return {};
	put16(record, 2, key);
	std::copy(packet.begin(), packet.end(), record.begin() + 4);
	record[29] = networkIndex;
	sealWords(record);
	return record;
}

std::vector<ZylRecord> zyl0D(uint8_t sequence, uint8_t networkIndex, uint16_t key,
                             const std::vector<uint8_t>& packet) {
	return timestampedMessage(0x0D, sequence, networkIndex, key, packet);
}

std::vector<ZylRecord> zyl0E(uint8_t sequence, uint8_t networkIndex, uint16_t key,
                             const std::vector<uint8_t>& packet) {
	return timestampedMessage(0x0E, sequence, networkIndex, key, packet);
}

std::vector<ZylRecord> zyl0F(uint8_t sequence, uint16_t key, uint64_t ticks, const std::vector<uint8_t>& payload) {
	constexpr size_t head = 14;
	ZylRecord first = started(0x0F);
	numberWide(first, sequence, 0);
	put16(first, 4, key);
	put16(first, 6, static_cast<uint16_t>(payload.size()));
	put64(first, 8, ticks);
	std::copy_n(payload.begin(), std::min(head, payload.size()), first.begin() + 18);
	// The plain sum of the First's other words 0..14.
	put16(first, 16, static_cast<uint16_t>(wordSum(first, 0, 7) + wordSum(first, 9, 14)));
	std::vector<ZylRecord> out{first};
	// Up to 14 bytes fit in the First, and the message then has no Consecutive and no 32-bit sum.
	if (payload.size() <= head)
		return out;

	const std::vector<uint8_t> rest(payload.begin() + head, payload.end());
	auto more = consecutives(0x0F, rest, numberWide, sequence);
	uint32_t sum = (static_cast<uint32_t>(get16(first, 18)) << 16) + longSum(first, 20, 3);
	// Unlike 0x0D and 0x0E, whole Consecutives are summed, headers included.
	for (size_t i = 0; i + 1 < more.size(); i++)
		sum += longSum(more[i], 0, 8);
	ZylRecord& last = more.back();
	// Storing the negated sum makes the total wrap to 0: a sum of 5 is stored as 0xFFFFFFFB.
	put32(last, 28, -(sum + longSum(last, 0, 7)));
	out.insert(out.end(), more.begin(), more.end());
	return out;
}

std::optional<uint8_t> zylNetworkIndex(uint16_t netId) {
	switch (netId) {
	case 1: return 0;    // DW CAN 01
	case 2: return 1;    // DW CAN 08
	case 42: return 5;   // DW CAN 02
	case 44: return 8;   // DW CAN 03
	case 16: return 2;   // LIN 01
	case 48: return 3;   // LIN 02
	case 17: return 36;  // AE 01
	case 80: return 20;  // FlexRay 01A
	case 81: return 26;  // FlexRay 01B
	case 85: return 50;  // FlexRay 01
	case 93: return 29;  // Ethernet 01
	case 520: return 57; // Ethernet 02
	default: return std::nullopt;
	}
}

void ZylLogWriter::append(const ZylRecord& record) {
	log.insert(log.end(), record.begin(), record.end());
}

void ZylLogWriter::append(const std::vector<ZylRecord>& records) {
	for (const auto& record : records)
		append(record);
}

bool ZylLogWriter::logFrame(const BusRecord& record, uint16_t key) {
	const auto index = zylNetworkIndex(recordNetId(record));
	const auto packet = buildRecord(record);
	// Refused before anything is appended or counted, so a failed call leaves no gap in the
	// sequences.
	if (!index || packet.size() < LastPayload)
		return false;
	// The size is tested first, so a 24-byte packet becomes 0x0B even with bit 63 set. For longer
	// ones, byte 23 is the timestamp's top byte and its 0x80 is bit 63.
	if (packet.size() == LastPayload) {
		append(zyl0B(*index, key, packet));
	} else if (packet[PacketStampAt + 7] & 0x80) {
		append(zyl0E(next0E++, *index, key, packet));
	} else {
		append(zyl0D(next0D, *index, key, packet));
		// Wraps from 127 to 0 because the 0x0D header has seven sequence bits; the 0x0E counter
		// uses its full byte and wraps after 255.
		next0D = static_cast<uint8_t>((next0D + 1) % 128);
	}
	return true;
}

} // namespace velnor::sim
