#pragma once

#include "velnor/communication/message/network.h"
#include "velnor/communication/packet.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace velnor {

// Log records lie on 32-byte slots; a 0x6A record covers sixteen of them.
inline constexpr size_t ZylRecordSize = 32;
inline constexpr size_t Zyl6ARecordSize = 512;
// Byte 0 of every record.
inline constexpr uint8_t ZylRecordMarker = 0xAA;
// Log timestamps count 25 ns ticks; bit 63 is no part of the time (0x0E messages use it as a flag).
inline constexpr uint64_t ZylTimestampMask = ~(uint64_t(1) << 63);
// What a record without a timestamp of its own answers.
inline constexpr uint64_t ZylNoTimestamp = std::numeric_limits<uint64_t>::max();

// Which logged messages a read keeps: one key (0xFFFF: any, except for 0x0F messages, whose key must match) within
// an inclusive range of 25 ns ticks.
struct ZylMessageReadFilter {
	uint16_t key = 0xFFFF;
	uint64_t startTimestamp = 0;
	uint64_t endTimestamp = std::numeric_limits<uint64_t>::max();
};

// One decoded record of the device's log, built from its bytes. A record whose check fails is built all the same,
// with checksumFailed set; whether it is used is its reader's decision.
class Zyl {
public:
	// 0xAA00 | the type byte.
	enum class Type : uint16_t {
		AA02 = 0xAA02,
		AA03 = 0xAA03,
		AA04 = 0xAA04,
		AA05 = 0xAA05,
		AA06 = 0xAA06,
		AA07 = 0xAA07,
		AA08 = 0xAA08,
		AA09 = 0xAA09,
		AA0B = 0xAA0B,
		AA0C = 0xAA0C,
		AA0D = 0xAA0D,
		AA0E = 0xAA0E,
		AA0F = 0xAA0F,
		AA6A = 0xAA6A,
	};

	virtual ~Zyl() = default;

	// In ticks, bit 63 cleared.
	virtual uint64_t getTimestamp() const = 0;
	// Recomputes the check from the record's bytes (its whole size) and sets or clears checksumFailed.
	virtual void doChecksum(const uint8_t* record) = 0;

	Type type;
	bool checksumFailed = false;

protected:
	explicit Zyl(Type recordType) : type(recordType) {}
};

// A record that carries (part of) a bus packet.
class ZylMessage : public Zyl {
public:
	// Reserves room for the whole packet this record begins.
	virtual void reservePacketData(std::shared_ptr<Packet>& packet) const;
	// Whether the record's message passes the filter.
	virtual bool filter(const ZylMessageReadFilter& readFilter) const = 0;
	// A new packet on the record's network with the record's data.
	std::shared_ptr<Packet> getPacket() const;

	// The packet bytes this record carries.
	std::vector<uint8_t> data;
	Network network;

protected:
	using Zyl::Zyl;
};

} // namespace velnor
