/*
 * Encodes CAN, LIN, FlexRay and Ethernet records into the byte layout a device sends. Each builder
 * first returns an empty vector for fields its layout cannot hold, then fills a zeroed buffer and
 * ORs flags into bytes that also carry other bits. The order matters around byte 23, which
 * putTicks() assigns and the CAN and FlexRay builders flag afterwards. buildRecord() picks the
 * builder from the variant's type; the network id is not part of the bytes, so recordNetId() gives
 * it separately.
 */
#include "test/doubles/simrecords.h"

#include <algorithm>

namespace velnor::sim {

namespace {

constexpr size_t HeaderSize = 24;
constexpr size_t BusPayloadOffset = 28;

void putU16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
	out[at] = static_cast<uint8_t>(value & 0xFF);
	out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void putTicks(std::vector<uint8_t>& out, uint64_t ticks) {
	// Sixty bits leave the upper half of byte 23 clear for flags.
	const uint64_t masked = ticks & TickMask;
	for (size_t i = 0; i < 8; i++)
		out[16 + i] = static_cast<uint8_t>(masked >> (8 * i));
}

// Data bytes of a CAN FD length code.
size_t fdLength(uint8_t dlc) {
	static constexpr std::array<uint8_t, 16> table = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
	return table[dlc & 0x0F];
}

// Lengths up to 8 are their own code. Above that only exact FD sizes have one: 12 gives code 9,
// while 10 gives none.
std::optional<uint8_t> smallestDlc(size_t length, bool fd) {
	if (length <= 8)
		return static_cast<uint8_t>(length);
	if (!fd)
		return std::nullopt;
	for (uint8_t dlc = 9; dlc <= 15; dlc++) {
		if (fdLength(dlc) == length)
			return dlc;
	}
	return std::nullopt;
}

} // namespace

std::vector<uint8_t> buildCanRecord(const CanRecord& record) {
	if (record.extended ? record.arbitrationId > 0x1FFFFFFF : record.arbitrationId > 0x7FF)
		return {};
	if (record.remote && (record.canFd || !record.data.empty()))
		return {};

	uint8_t dlc = 0;
	if (record.remote) {
		// A remote frame has no data, so its length code is taken as given, without comparing it
		// to the data size.
		dlc = record.dlc.value_or(0);
	} else if (record.dlc) {
		dlc = *record.dlc;
		// Classic codes above 8 still mean 8 bytes, so code 12 with 8 data bytes is accepted.
		const size_t carried = record.canFd ? fdLength(dlc) : std::min<size_t>(dlc, 8);
		if (carried != record.data.size())
			return {};
	} else {
		const auto smallest = smallestDlc(record.data.size(), record.canFd);
		if (!smallest)
			return {};
		dlc = *smallest;
	}
	// fdLength() looks at the low four bits only, so an FD code of 25 with 12 bytes passes the
	// size check and is stopped here.
	if (dlc > 15)
		return {};

	const size_t length = record.data.size();
	// Up to 8 data bytes fit inside the header. Longer data continues at byte 28, so 64 bytes need
	// 28 + 56 = 84.
	std::vector<uint8_t> out(length > 8 ? BusPayloadOffset + (length - 8) : HeaderSize, 0);
	const uint32_t id = record.arbitrationId;
	if (record.extended) {
		// The 29-bit identifier is split: bits 18..28 go here, bits 6..17 into bytes 2 and 3, bits
		// 0..5 into byte 5. For 0x12345678 these parts are 0x48D, 0x159 and 0x38.
		putU16(out, 0, static_cast<uint16_t>((((id >> 18) & 0x7FF) << 2) | 0x01));
		putU16(out, 2, static_cast<uint16_t>((id >> 6) & 0x0FFF));
		out[5] = static_cast<uint8_t>(((id & 0x3F) << 2) | (record.remote ? 0x02 : 0x00));
	} else {
		putU16(out, 0, static_cast<uint16_t>((id << 2) | (record.remote ? 0x02 : 0x00)));
	}
	// On a classic frame the bit rate switch and error state settings have no effect.
	if (record.canFd) {
		out[1] |= 0x20;
		if (record.bitRateSwitch)
			out[1] |= 0x40;
		if (record.errorStateIndicator)
			out[1] |= 0x80;
	}
	// The low half of byte 3 may hold identifier bits, so flags are ORed in.
	if (record.transmitted)
		out[3] |= 0x10;
	out[3] |= static_cast<uint8_t>((record.errorBits & 0x07) << 5);
	out[4] = dlc;
	for (size_t i = 0; i < length; i++)
		out[i < 8 ? 6 + i : BusPayloadOffset + (i - 8)] = record.data[i];
	putU16(out, 14, record.description);
	putTicks(out, record.ticks);
	if (record.canFd)
		out[23] |= 0x80; // the FD form of the record is valid
	return out;
}

uint8_t linProtectedId(uint8_t id) {
	auto bit = [id](int n) { return (id >> n) & 1; };
	// For id 0x10 only bit 4 is set: p0 is 1 and p1, which is inverted, is 0, giving 0x50.
	const int p0 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4);
	const int p1 = 1 ^ (bit(1) ^ bit(3) ^ bit(4) ^ bit(5));
	return static_cast<uint8_t>((id & 0x3F) | (p0 << 6) | (p1 << 7));
}

uint8_t linChecksum(const std::vector<uint8_t>& data, bool enhanced, uint8_t protectedId) {
	unsigned sum = 0;
	auto add = [&sum](uint8_t byte) {
		sum += byte;
		// Taking off 255 drops the carry and adds it back as 1: 0xFF + 0x02 = 257 becomes 2.
		if (sum >= 256)
			sum -= 255;
	};
	for (uint8_t byte : data)
		add(byte);
	if (enhanced)
		add(protectedId);
	return static_cast<uint8_t>(~sum & 0xFF);
}

std::vector<uint8_t> buildLinRecord(const LinRecord& record) {
	if (record.id > 0x3F || record.data.size() > 8)
		return {};
	std::vector<uint8_t> out(HeaderSize, 0);
	const size_t n = record.data.size();
	out[0] = static_cast<uint8_t>(record.id << 2);
	if (record.enhancedChecksum)
		out[3] |= 0x02;
	if (record.headerAndData)
		out[3] |= 0x04;
	out[4] = static_cast<uint8_t>(n + 1); // the length code counts one more than the data
	for (size_t i = 0; i < n; i++)
		out[6 + i] = record.data[i];
	// Without data no checksum is written, even if the record names one.
	if (n > 0) {
		const uint8_t checksum =
		    record.checksum.value_or(linChecksum(record.data, record.enhancedChecksum, linProtectedId(record.id)));
		// With eight data bytes the checksum has no room after them.
		out[n <= 7 ? 6 + n : 2] = checksum;
	}
	putTicks(out, record.ticks);
	return out;
}

std::vector<uint8_t> buildFlexRayRecord(const FlexRayRecord& record) {
	if (record.slotId > 0x7FF || record.cycle > 0x3F || record.headerCrc > 0x7FF || record.recordWord6 > 0x1FF)
		return {};
	// The length is stored as a count of 16-bit words in seven bits, so 127 words or 254 bytes is
	// the limit.
	if (record.payload.size() % 2 != 0 || record.payload.size() > 254)
		return {};
	if (record.symbol && !record.payload.empty())
		return {};
	std::vector<uint8_t> out(BusPayloadOffset + record.payload.size(), 0);
	// The slot id ends at bit 2 of byte 1, leaving bits 3..7 for the flags that follow.
	putU16(out, 0, record.slotId);
	if (record.startup)
		out[1] |= 0x08;
	if (record.sync)
		out[1] |= 0x10;
	if (!record.nullFrame)
		out[1] |= 0x20; // the null frame indicator is 1 for a normal frame
	if (record.payloadPreamble)
		out[1] |= 0x40;
	if (record.reservedBit)
		out[1] |= 0x80;
	// The 11-bit CRC is split: its top bit sits below the word count, the other ten share bytes 4
	// and 5 with the cycle. Four payload bytes and CRC 0x5A5 give (2 << 1) | 1 = 0x05 here.
	out[2] = static_cast<uint8_t>(((record.payload.size() / 2) << 1) | ((record.headerCrc >> 10) & 0x01));
	putU16(out, 4, static_cast<uint16_t>(((record.headerCrc & 0x3FF) << 6) | record.cycle));
	// Bit 8 of this word lands in bit 0 of byte 7, so it must be written before the flags are ORed
	// in.
	putU16(out, 6, record.recordWord6);
	if (record.dynamicFrame)
		out[7] |= 0x02;
	if (record.channelB)
		out[7] |= 0x04;
	if (record.headerCrcError)
		out[7] |= 0x08;
	if (record.frameCrcError)
		out[7] |= 0x10;
	putU16(out, 8, record.symbol ? 0xFFFF : record.tssTicks);
	putU16(out, 10, record.frameTicks);
	putTicks(out, record.ticks);
	out[23] |= 0x80; // the record holds a frame or a symbol
	// The stored length is four more than the payload: 4 bytes are announced as 8.
	putU16(out, 26, static_cast<uint16_t>(record.payload.size() + 4));
	std::copy(record.payload.begin(), record.payload.end(), out.begin() + BusPayloadOffset);
	return out;
}

std::vector<uint8_t> buildEthernetRecord(const EthernetRecord& record) {
	// The length field counts the check sequence too, so the 16-bit limit applies to the sum.
	const size_t onWire = record.frame.size() + (record.fcs ? 4 : 0);
	if (onWire > 0xFFFF)
		return {};
	std::vector<uint8_t> out(BusPayloadOffset, 0);
	if (record.fcs)
		out[0] |= 0x01;
	if (record.error)
		out[0] |= 0x02;
	if (!record.noPadding)
		out[0] |= 0x04;
	if (record.transmitted)
		out[3] |= 0x10;
	putU16(out, 14, record.description);
	putTicks(out, record.ticks);
	putU16(out, 26, static_cast<uint16_t>(onWire));
	out.insert(out.end(), record.frame.begin(), record.frame.end());
	if (record.fcs) {
		for (int i = 0; i < 4; i++)
			out.push_back(static_cast<uint8_t>(*record.fcs >> (8 * i)));
	}
	return out;
}

std::vector<uint8_t> buildRecord(const BusRecord& record) {
	// One overload per alternative: a new record type in the variant needs its own here, or
	// std::visit does not compile.
	struct Builder {
		std::vector<uint8_t> operator()(const CanRecord& r) const { return buildCanRecord(r); }
		std::vector<uint8_t> operator()(const LinRecord& r) const { return buildLinRecord(r); }
		std::vector<uint8_t> operator()(const FlexRayRecord& r) const { return buildFlexRayRecord(r); }
		std::vector<uint8_t> operator()(const EthernetRecord& r) const { return buildEthernetRecord(r); }
	};
	return std::visit(Builder{}, record);
}

uint16_t recordNetId(const BusRecord& record) {
	return std::visit([](const auto& r) { return r.netId; }, record);
}

void setRecordTicks(BusRecord& record, uint64_t ticks) {
	std::visit([ticks](auto& r) { r.ticks = ticks; }, record);
}

} // namespace velnor::sim
