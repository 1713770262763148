/*
 * Turns host transmit messages back into the frames a bus would carry and keeps them in a log.
 * TransmitLog::note picks the reader by message kind: plain records go to readPlainTransmit,
 * transmit-message records to readTransmitMessage, and both choose a bus decoder from the NetID.
 * The decoders return nothing when the bytes are too short for what they declare, and such
 * messages never reach the log. Both paths fill the same BusFrame, so frames from either form can
 * be compared directly. The log is shared between threads under one mutex, with a condition
 * variable for waiting tests.
 */
#include "test/doubles/simtransmit.h"

#include "test/doubles/simulateddevice.h"

#include <algorithm>
#include <array>

namespace velnor::sim {

namespace {

constexpr std::array<uint8_t, 16> FdLengthOfDlc = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
constexpr size_t EthernetMinimumFrame = 60;
constexpr size_t RecordFixedSize = 48;

uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
	return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
	return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

// The same code gives different lengths: 9 means 12 bytes for CAN FD but 8 for classic CAN, where
// larger codes are capped.
size_t canLength(uint8_t dlc, bool fd) {
	return fd ? FdLengthOfDlc[dlc & 0x0F] : std::min<size_t>(dlc, 8);
}

void padTo(std::vector<uint8_t>& data, size_t length) {
	if (data.size() < length)
		data.resize(length, 0);
}

// [0x1n | NetID nibble][description, high byte first][identifier][length code][data][pad]
std::optional<BusFrame> plainCan(uint16_t netId, const std::vector<uint8_t>& p) {
	// Five fixed bytes and the length code are the least a standard frame needs; an extended one
	// has two more identifier bytes, hence the second check for 8.
	if (p.size() < 6)
		return std::nullopt;
	BusFrame frame;
	frame.bus = Bus::CAN;
	frame.netId = netId;
	frame.description = static_cast<uint16_t>((p[1] << 8) | p[2]);
	frame.extended = (p[4] & 0x08) != 0;
	size_t at = 5;
	if (frame.extended) {
		if (p.size() < 8)
			return std::nullopt;
		// Gathers 29 bits: p[3] gives bits 28 to 21, the top three bits of p[4] bits 20 to 18, its
		// low two bits 17 and 16, and the next two bytes the rest.
		frame.arbitrationId = (uint32_t(p[3]) << 21) | (uint32_t(p[4] & 0xE0) << 13) | (uint32_t(p[4] & 0x03) << 16) |
		                      (uint32_t(p[5]) << 8) | p[6];
		at = 7;
	} else {
		// Eleven bits: p[3] = 0x24 and p[4] = 0x60 give 0x120 | 3 = 0x123.
		frame.arbitrationId = (uint32_t(p[3]) << 3) | (p[4] >> 5);
	}
	// A length code of exactly 0x0F marks CAN FD; the real DLC and the bit rate switch flag are
	// then in the following byte.
	if (p[at] == 0x0F) {
		frame.canFd = true;
		if (p.size() < at + 2)
			return std::nullopt;
		frame.bitRateSwitch = (p[at + 1] & 0x80) != 0;
		frame.dlc = p[at + 1] & 0x0F;
		at += 2;
	} else {
		frame.remote = (p[at] & 0x40) != 0;
		frame.dlc = p[at] & 0x0F;
		at += 1;
	}
	// A remote frame keeps its DLC but has no data, so the length check below must not apply to
	// it.
	if (frame.remote)
		return frame;
	const size_t length = canLength(frame.dlc, frame.canFd);
	if (p.size() < at + length)
		return std::nullopt;
	frame.data.assign(p.begin() + static_cast<std::ptrdiff_t>(at),
	                  p.begin() + static_cast<std::ptrdiff_t>(at + length));
	return frame;
}

// [0x00][length code][description, high byte first][protected id][data][checksum][pad]
std::optional<BusFrame> plainLin(uint16_t netId, const std::vector<uint8_t>& p) {
	if (p.size() < 5)
		return std::nullopt;
	BusFrame frame;
	frame.bus = Bus::LIN;
	frame.netId = netId;
	frame.description = static_cast<uint16_t>((p[2] << 8) | p[3]);
	frame.protectedId = p[4];
	frame.header = (p[1] & 0x80) != 0;
	frame.headerFlag20 = (p[1] & 0x20) != 0;
	const uint8_t code = p[1] & 0x0F;
	// The code counts four more than the data: 7 means 3 data bytes at p[5] to p[7] with the
	// checksum at p[8], so 9 bytes are needed.
	const size_t length = code <= 4 ? 0 : code - 4;
	if (length > 0) {
		if (p.size() < 6 + length)
			return std::nullopt;
		frame.data.assign(p.begin() + 5, p.begin() + 5 + static_cast<std::ptrdiff_t>(length));
		frame.checksum = p[5 + length];
	}
	return frame;
}

// [u16 wire length][description, high byte first][0x00][0x0E or 0x0F][u16 NetID][flags][option][frame][FCS]
std::optional<BusFrame> plainEthernet(const std::vector<uint8_t>& p) {
	if (p.size() < 9)
		return std::nullopt;
	BusFrame frame;
	frame.bus = Bus::Ethernet;
	frame.netId = u16(p, 6);
	frame.description = static_cast<uint16_t>(((p[2] & 0x7F) << 8) | p[3]);
	const bool fcs = (p[8] & 0x04) != 0;
	// Flag 0x08 says that an option byte stands between the flags and the frame.
	const size_t start = (p[8] & 0x08) ? 10 : 9;
	const size_t wire = u16(p, 0);
	const size_t length = fcs ? wire - 4 : wire;
	// The wire length includes a 4 byte FCS when flagged, so 64 leaves 60. A flagged length below
	// 4 makes the subtraction wrap, so it is tested before length is used.
	if (wire < (fcs ? 4u : 0u) || p.size() < start + length)
		return std::nullopt;
	frame.data.assign(p.begin() + static_cast<std::ptrdiff_t>(start),
	                  p.begin() + static_cast<std::ptrdiff_t>(start + length));
	return frame;
}

// Reads fixed offsets up to byte 47 unchecked; readTransmitMessage has already made sure of 48
// bytes.
std::optional<BusFrame> recordCan(uint16_t netId, const std::vector<uint8_t>& r) {
	BusFrame frame;
	frame.bus = Bus::CAN;
	frame.netId = netId;
	frame.description = u16(r, 34);
	frame.extended = (r[20] & 0x01) != 0;
	const uint32_t high = (u16(r, 20) >> 2) & 0x7FF;
	// The 29 bits are split three ways: 11 high bits, 12 from the low end of the word at 22, and
	// the last 6 from the top of that word.
	frame.arbitrationId = frame.extended ? (high << 18) | ((u32(r, 22) & 0xFFF) << 6) | (u32(r, 22) >> 26) : high;
	frame.canFd = (r[21] & 0x20) != 0 && (r[43] & 0x80) != 0;
	frame.bitRateSwitch = frame.canFd && (r[21] & 0x40) != 0;
	frame.dlc = r[24] & 0x0F;
	frame.remote = !frame.canFd && (r[25] & 0x02) != 0;
	if (frame.remote)
		return frame;
	const size_t length = canLength(frame.dlc, frame.canFd);
	const size_t trailing = u16(r, 46);
	if (r.size() < RecordFixedSize + trailing)
		return std::nullopt;
	// The first 8 data bytes are inside the fixed part and the rest trail it: a 12 byte frame has
	// 8 here and 4 after byte 48.
	frame.data.assign(r.begin() + 26, r.begin() + 26 + static_cast<std::ptrdiff_t>(std::min<size_t>(length, 8)));
	frame.data.insert(frame.data.end(), r.begin() + RecordFixedSize,
	                  r.begin() + static_cast<std::ptrdiff_t>(RecordFixedSize + trailing));
	// Too few trailing bytes are made up with zeros and surplus ones cut, so the data always
	// matches the DLC.
	padTo(frame.data, length);
	frame.data.resize(length);
	return frame;
}

// Puts the two LIN parity bits above the 6 bit identifier. For id 0x01, p0 is 1 and the inverted
// p1 is also 1, giving 0xC1.
uint8_t protectedIdOf(uint8_t id) {
	const auto bit = [id](int n) { return (id >> n) & 1; };
	const int p0 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4);
	const int p1 = !(bit(1) ^ bit(3) ^ bit(4) ^ bit(5));
	return static_cast<uint8_t>((id & 0x3F) | (p0 << 6) | (p1 << 7));
}

std::optional<BusFrame> recordLin(uint16_t netId, const std::vector<uint8_t>& r) {
	BusFrame frame;
	frame.bus = Bus::LIN;
	frame.netId = netId;
	frame.description = u16(r, 34);
	// The device works out the parity bits of the identifier itself.
	frame.protectedId = protectedIdOf(static_cast<uint8_t>((u16(r, 20) >> 2) & 0x3F));
	frame.header = (r[23] & 0x04) != 0;
	frame.headerFlag20 = (r[25] & 0x20) != 0;
	const uint8_t code = r[24] & 0x0F;
	const size_t length = code == 0 ? 0 : code - 1u;
	if (length > 0) {
		frame.data.assign(r.begin() + 26, r.begin() + 26 + static_cast<std::ptrdiff_t>(length));
		// Eight data bytes fill offsets 26 to 33 and the description starts at 34, so the checksum
		// then moves to byte 22.
		frame.checksum = length >= 8 ? r[22] : r[26 + length];
	}
	return frame;
}

std::optional<BusFrame> recordEthernet(uint16_t netId, const std::vector<uint8_t>& r) {
	BusFrame frame;
	frame.bus = Bus::Ethernet;
	frame.netId = netId;
	frame.description = u16(r, 34);
	const size_t length = u16(r, 46);
	if (r.size() < RecordFixedSize + length)
		return std::nullopt;
	frame.data.assign(r.begin() + RecordFixedSize, r.begin() + static_cast<std::ptrdiff_t>(RecordFixedSize + length));
	if (u32(r, 20) & 0x04)
		padTo(frame.data, EthernetMinimumFrame);
	return frame;
}

} // namespace

const std::map<uint16_t, Bus>& transmitNetworks() {
	static const std::map<uint16_t, Bus> networks = {
	    {1, Bus::CAN},       // DWCAN_01
	    {42, Bus::CAN},      // DWCAN_02
	    {16, Bus::LIN},      // LIN_01
	    {48, Bus::LIN},      // LIN_02
	    {93, Bus::Ethernet}, // ETHERNET_01
	};
	return networks;
}

std::optional<BusFrame> readPlainTransmit(uint16_t netId, const std::vector<uint8_t>& payload) {
	// The Ethernet wrapper carries the real NetID inside its payload, so it is handled before the
	// network lookup.
	if (netId == EthernetTransmitWrapNetId)
		return plainEthernet(payload);
	const auto bus = transmitNetworks().find(netId);
	if (bus == transmitNetworks().end())
		return std::nullopt;
	return bus->second == Bus::LIN ? plainLin(netId, payload) : plainCan(netId, payload);
}

std::optional<TransmittedFrame> readTransmitMessage(const std::vector<uint8_t>& record) {
	if (record.size() < RecordFixedSize)
		return std::nullopt;
	const uint32_t netId = u32(record, 4);
	const auto bus = transmitNetworks().find(static_cast<uint16_t>(netId));
	// The lookup uses the low 16 bits only. Without the range test, 0x10001 would pass for network
	// 1.
	if (netId > 0xFFFF || bus == transmitNetworks().end())
		return std::nullopt;
	std::optional<BusFrame> frame;
	switch (bus->second) {
		case Bus::CAN:
			frame = recordCan(bus->first, record);
			break;
		case Bus::LIN:
			frame = recordLin(bus->first, record);
			break;
		case Bus::Ethernet:
			frame = recordEthernet(bus->first, record);
			break;
	}
	if (!frame)
		return std::nullopt;
	return TransmittedFrame{std::move(*frame), true, u32(record, 0)};
}

void TransmitLog::note(const HostMessage& message) {
	std::optional<TransmittedFrame> transmitted;
	if (message.kind == HostMessage::Kind::Transmit) {
		if (auto frame = readPlainTransmit(message.netId, message.payload))
			transmitted = TransmittedFrame{std::move(*frame), false, 0};
	} else if (message.kind == HostMessage::Kind::ExtendedCommand && message.extendedId == TransmitMessageCommand &&
	           !message.malformed) {
		transmitted = readTransmitMessage(message.payload);
	}
	// Other messages and unreadable records neither enter the log nor wake the waiters.
	if (!transmitted)
		return;
	{
		std::lock_guard lock(mutex);
		log.push_back(std::move(*transmitted));
	}
	signal.notify_all();
}

std::vector<TransmittedFrame> TransmitLog::frames() const {
	std::lock_guard lock(mutex);
	return log;
}

// Counts from the last clear and returns at once when enough frames are already there; false means
// the timeout passed first.
bool TransmitLog::waitForFrames(size_t count, std::chrono::milliseconds timeout) const {
	std::unique_lock lock(mutex);
	return signal.wait_for(lock, timeout, [&] { return log.size() >= count; });
}

void TransmitLog::clear() {
	std::lock_guard lock(mutex);
	log.clear();
}

} // namespace velnor::sim
