#pragma once

// Bus receive records as the simulated device sends them: the common 24-byte
// receive header (identifier bits, flags, length code, description word and a
// 60-bit tick timestamp at bytes 16..23) followed by the bus-specific part.
// Each builder writes the bytes from the record layouts directly; none calls
// the library's codecs.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace velnor::sim {

// Tick timestamps carry 60 bits; higher bits are dropped.
inline constexpr uint64_t TickMask = (uint64_t(1) << 60) - 1;

struct CanRecord {
	uint16_t netId = 1; // DWCAN_01
	uint32_t arbitrationId = 0;
	bool extended = false;
	bool remote = false;
	bool canFd = false;
	bool bitRateSwitch = false;
	bool errorStateIndicator = false;
	bool transmitted = false;
	uint8_t errorBits = 0; // header byte 3 bits 5..7, given here as bits 0..2
	std::vector<uint8_t> data;
	// The length code on the wire; empty: the smallest code that holds the
	// data (classic frames above 8 bytes and FD frames above 64 are refused).
	std::optional<uint8_t> dlc;
	uint16_t description = 0;
	uint64_t ticks = 0;
};

struct LinRecord {
	uint16_t netId = 16;       // LIN_01
	uint8_t id = 0;            // 6 bits
	std::vector<uint8_t> data; // up to 8 bytes
	bool enhancedChecksum = false;
	// Empty: the correct checksum of the model above; a value sends that byte.
	std::optional<uint8_t> checksum;
	bool headerAndData = true; // header byte 3 bit 2: the device saw header and data
	uint64_t ticks = 0;
};

struct FlexRayRecord {
	uint16_t netId = 80; // FLEXRAY_01A
	uint16_t slotId = 0; // 11 bits
	uint8_t cycle = 0;   // 6 bits
	bool channelB = false;
	bool startup = false;
	bool sync = false;
	bool nullFrame = false;
	bool payloadPreamble = false;
	bool reservedBit = false;
	bool dynamicFrame = false;
	bool headerCrcError = false;
	bool frameCrcError = false;
	uint16_t headerCrc = 0; // 11 bits
	// Header bytes 6..7 bits 0..8; 4 or less tells the host that the header
	// CRC state is not available.
	uint16_t recordWord6 = 0x1FF;
	uint16_t tssTicks = 10;
	uint16_t frameTicks = 100;
	std::vector<uint8_t> payload; // even length, up to 254 bytes
	// A symbol record instead of a frame: TSS 0xFFFF and `frameTicks` long.
	bool symbol = false;
	uint64_t ticks = 0;
};

struct EthernetRecord {
	uint16_t netId = 93;        // ETHERNET_01
	std::vector<uint8_t> frame; // from the destination address on, without FCS
	std::optional<uint32_t> fcs;
	bool error = false;
	bool noPadding = false;
	bool transmitted = false;
	uint16_t description = 0;
	uint64_t ticks = 0;
};

using BusRecord = std::variant<CanRecord, LinRecord, FlexRayRecord, EthernetRecord>;

// Each returns the record payload (what goes between the packet header and
// its end), or an empty vector when the record cannot be written as asked.
std::vector<uint8_t> buildCanRecord(const CanRecord& record);
std::vector<uint8_t> buildLinRecord(const LinRecord& record);
std::vector<uint8_t> buildFlexRayRecord(const FlexRayRecord& record);
std::vector<uint8_t> buildEthernetRecord(const EthernetRecord& record);
std::vector<uint8_t> buildRecord(const BusRecord& record);

uint16_t recordNetId(const BusRecord& record);
void setRecordTicks(BusRecord& record, uint64_t ticks);

// LIN helpers (ISO 17987): identifier with parity bits, classic or enhanced
// checksum with end-around carry.
uint8_t linProtectedId(uint8_t id);
uint8_t linChecksum(const std::vector<uint8_t>& data, bool enhanced, uint8_t protectedId);

} // namespace velnor::sim
