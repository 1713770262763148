#pragma once

// The per-network blocks of a settings structure and the enumerations stored
// in them. A block is a view of bytes at some offset of the structure, which
// may be any offset: the views have byte alignment, and their multi-byte
// fields (little-endian) are read and written byte by byte. Each view is as
// long as the bytes of its block that the library uses, so that a block is
// handed out only when the structure holds all of them.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velnor {

template <size_t N>
struct SettingsBlock {
	static constexpr size_t Size = N;
	std::array<uint8_t, N> bytes;
};

// Byte 2 the CANBaudrate code; bytes 1 and 10 cleared when a bit rate is set.
struct CANNetworkSettings : SettingsBlock<11> {};
// Byte 1 the CANBaudrate code of the data phase.
struct CANFDNetworkSettings : SettingsBlock<2> {};
struct LSFTCANNetworkSettings : SettingsBlock<11> {};
// Byte 2 the CANBaudrate code; bytes 1 and 12 cleared when a bit rate is set.
struct SWCANNetworkSettings : SettingsBlock<13> {};
// Bytes 0-3 the bit rate, 7 the commander response time, 8 the commander resistor (1: off), 9 the LINMode.
struct LINNetworkSettings : SettingsBlock<10> {};
// Byte 0 link flags (bit 0 full duplex, bit 1 auto-negotiation), 1 the speed code, 14 PHY role bits.
struct EthernetNetworkSettings : SettingsBlock<15> {};
// Byte 0 the PHY role, 14 bits 2-3 the link speed selection.
struct AENetworkSettings : SettingsBlock<15> {};
// One 10BASE-T1S port: PLCA fields at 0-4, flags at 5, alternate id at 6, multi-IDs at 12-19.
struct T1SNetworkSettings : SettingsBlock<20> {};

static_assert(alignof(CANNetworkSettings) == 1 && alignof(T1SNetworkSettings) == 1,
              "a block may start at any offset of the structure");

// The bit-rate codes of the CAN blocks. Code 11 stands between 1 and 2 Mbit/s, not in rate order.
enum class CANBaudrate : uint8_t {
	Baud20k = 0,
	Baud33k = 1,
	Baud50k = 2,
	Baud62k = 3,
	Baud83k = 4,
	Baud100k = 5,
	Baud125k = 6,
	Baud250k = 7,
	Baud500k = 8,
	Baud800k = 9,
	Baud1M = 10,
	Baud666k = 11,
	Baud2M = 12,
	Baud4M = 13,
	Baud5M = 14,
	Baud6667k = 15,
	Baud8M = 16,
	Baud10M = 17,
};

// The LIN mode byte of a LIN block, whose values the device defines; stored as given.
enum class LINMode : uint8_t {};

enum class EthPhyLinkMode : uint32_t {
	AutoNegotiation = 1,
	Speed10Half = 2,
	Speed10Full = 3,
	Speed100Half = 4,
	Speed100Full = 5,
	Speed1000Half = 6,
	Speed1000Full = 7,
	Mode10 = 10,
};

// The role of an automotive-Ethernet PHY: chosen by the PHY, or one of the two fixed roles.
enum class AELinkMode : uint32_t {
	Automatic = 0,
	Leader = 1,
	Follower = 2,
};

// The analog output level of a MISC pin, 0 to 5.
enum class MiscIOAnalogVoltage : uint8_t {
	Level0 = 0,
	Level1 = 1,
	Level2 = 2,
	Level3 = 3,
	Level4 = 4,
	Level5 = 5,
};

} // namespace velnor
