/*
 * Builds the byte records a device reports for bus traffic from plain structs that a test fills
 * in. Each builder starts with a zeroed buffer and puts its fields at fixed places, low byte
 * first, so places it leaves alone read as zero. Several return an empty vector for input that
 * their record has no room for. buildKLineMessage() spreads one message over as many K-line
 * records as it needs, and KLineEcho turns pieces the host transmits into such records,
 * remembering for each network whether a message is still open.
 */
#include "test/doubles/simbusrecords.h"

#include <algorithm>

namespace velnor::sim {

namespace {

constexpr size_t HeaderSize = 24;
constexpr size_t LongHeaderSize = 28;
constexpr size_t KLineRecordMax = 12;
constexpr size_t KLineFirstDataMax = 9;
// Message bytes 9..12 of a K-line record sit in these header places.
constexpr size_t KLineSparePlaces[] = {0, 2, 3, 5};

// Writes in place and does not grow `out`, so the buffer must already reach past the last byte
// written.
void putU16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
	out[at] = static_cast<uint8_t>(value);
	out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void putU64(std::vector<uint8_t>& out, size_t at, uint64_t value) {
	for (size_t i = 0; i < 8; i++)
		out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void putTicks(std::vector<uint8_t>& out, uint64_t ticks) {
	putU64(out, 16, ticks & TickMask);
}

} // namespace

std::vector<uint8_t> buildA2bRecord(const A2bRecord& record) {
	if (record.samples.empty())
		return {};
	std::vector<uint8_t> out(LongHeaderSize, 0);
	out[0] = record.byte0;
	out[1] = record.byte1;
	out[2] = record.byte2;
	putU16(out, 4, record.word4);
	putTicks(out, record.ticks);
	out.insert(out.end(), record.samples.begin(), record.samples.end());
	return out;
}

std::vector<uint8_t> buildSpiRecord(const SpiRecord& record) {
	std::vector<uint8_t> out(33, 0);
	putU16(out, 14, record.word14);
	putTicks(out, record.ticks);
	out[28] = record.byte28;
	putU16(out, 29, record.word29);
	out[31] = record.byte31;
	// Counts groups of four, rounded up: 5 bytes give 2 and none give 0. The bytes themselves are
	// not padded.
	out[32] = static_cast<uint8_t>((record.words.size() + 3) / 4);
	out.insert(out.end(), record.words.begin(), record.words.end());
	return out;
}

std::vector<uint8_t> buildI2cRecord(const I2cRecord& record) {
	// The total has to fit the 16-bit field at 26, and the control count the 11 bits it gets at 2.
	const size_t following = record.control.size() + record.data.size();
	if (following == 0 || following > 0xFFFF || record.control.size() > 0x7FF)
		return {};
	std::vector<uint8_t> out(LongHeaderSize, 0);
	// Bits 0 to 9 hold the address, bit 10 marks a ten-bit one and bit 12 a read, so a read from
	// 0x50 gives 0x1050.
	uint16_t target = record.address & 0x3FF;
	if (record.tenBit)
		target |= 1 << 10;
	if (record.read)
		target |= 1 << 12;
	putU16(out, 0, target);
	putU16(out, 2, static_cast<uint16_t>(record.control.size() << 1));
	putU64(out, 16, record.timestamp & ~(uint64_t(1) << 63));
	out[24] = record.scrivoIndex;
	putU16(out, 26, static_cast<uint16_t>(following));
	out.insert(out.end(), record.control.begin(), record.control.end());
	out.insert(out.end(), record.data.begin(), record.data.end());
	return out;
}

std::vector<uint8_t> buildMdioRecord(const MdioRecord& record) {
	std::vector<uint8_t> out(LongHeaderSize, 0);
	// The phy takes bits 0 to 4, the clause bits 5 and 6, and a read bit 8: phy 3, clause 1, read
	// gives 0x123. The device number goes into bits 11 to 15 only when the clause field is 0.
	uint16_t frame = (record.phy & 0x1F) | ((record.clause & 0x03) << 5);
	if (record.read)
		frame |= 1 << 8;
	if (record.clause == 0)
		frame |= static_cast<uint16_t>((record.device & 0x1F) << 11);
	putU16(out, 0, frame);
	putU16(out, 4, record.reg);
	out[6] = record.value[0];
	out[7] = record.value[1];
	putU16(out, 14, record.description);
	putU64(out, 16, record.timestamp & ~(uint64_t(1) << 63));
	out[24] = record.scrivoIndex;
	return out;
}

std::vector<uint8_t> buildKLineRecord(const KLineRecord& record) {
	const size_t length = record.bytes.size();
	if (length > KLineRecordMax)
		return {};
	std::vector<uint8_t> out(HeaderSize, 0);
	// Eight bytes lie together at 6 to 13; the ninth to twelfth go to the spare places 0, 2, 3 and
	// 5, which the fields set below do not touch.
	for (size_t i = 0; i < std::min<size_t>(length, 8); i++)
		out[6 + i] = record.bytes[i];
	for (size_t i = 8; i < length; i++)
		out[KLineSparePlaces[i - 8]] = record.bytes[i];
	if (record.transmitted)
		out[1] |= 0x10;
	// At most 12, the length stays in the low four bits, clear of the flag in bit 5; a full last
	// record gives 0x2C.
	out[4] = static_cast<uint8_t>(length | (record.last ? 0x20 : 0));
	putU16(out, 14, record.description);
	putTicks(out, record.ticks);
	return out;
}

std::vector<std::vector<uint8_t>> buildKLineMessage(const std::array<uint8_t, 3>& header,
                                                    const std::vector<uint8_t>& data, uint64_t ticks) {
	std::vector<std::vector<uint8_t>> records;
	size_t sent = 0;
	// The three header bytes leave room for 9 data bytes in the first record, so 25 data bytes
	// split into 9, 12 and 4. Empty data still makes one record, which holds the header alone and
	// is the last.
	do {
		KLineRecord record;
		record.ticks = ticks;
		const bool first = records.empty();
		if (first)
			record.bytes.assign(header.begin(), header.end());
		const size_t count = std::min(data.size() - sent, first ? KLineFirstDataMax : KLineRecordMax);
		record.bytes.insert(record.bytes.end(), data.begin() + sent, data.begin() + sent + count);
		sent += count;
		record.last = sent == data.size();
		records.push_back(buildKLineRecord(record));
	} while (sent < data.size());
	return records;
}

std::vector<uint8_t> buildAppErrorRecord(uint16_t code, uint16_t netId) {
	std::vector<uint8_t> out(12, 0);
	putU16(out, 0, code);
	putU16(out, 2, netId);
	return out;
}

bool KLineEcho::IsKLine(uint16_t netId) {
	// ISO9141_01 .. ISO9141_04
	return netId == 9 || netId == 14 || netId == 41 || netId == 47;
}

std::vector<DeviceReply> KLineEcho::operator()(const HostMessage& message) {
	// [length nibble][length byte][description, big-endian][header, first piece][data]
	const auto& piece = message.payload;
	if (!IsKLine(message.netId) || piece.size() < 4)
		return {};
	const bool moreFollows = (piece[1] & 0x40) != 0;
	// A piece is the first of a message when the accepted piece before it on the same network did
	// not announce more.
	const bool first = !inMessage[message.netId];

	KLineRecord record;
	record.transmitted = true;
	record.description = static_cast<uint16_t>((piece[2] << 8) | piece[3]);
	record.bytes.assign(piece.begin() + 4, piece.end());
	record.last = !moreFollows;
	record.ticks = ++ticks;
	// A first piece's header bytes are message bytes of its record too.
	if (first && record.bytes.size() < 3)
		return {};
	// Set only once the piece is accepted, so after a first piece that is too short the network
	// still waits for a first piece.
	inMessage[message.netId] = moreFollows;
	return {DeviceReply{message.netId, buildKLineRecord(record)}};
}

} // namespace velnor::sim
