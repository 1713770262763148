#pragma once

// The device's side of its log: records as the script engine writes them
// into the log area, made byte by byte from the record layouts (all fields
// little-endian), for tests that read logs back. Nothing here uses the
// library's record classes or parser.
//
//   0x0B        one 24-byte packet record: key, packet, network index, check
//   0x0D, 0x0E  one longer packet record as a First and Consecutives; the
//               First holds the packet's timestamp (packet bytes 16..23)
//               apart, and the last record the sum of the message's words
//   0x0F        a keyed payload as a First and Consecutives; the last record
//               brings the sum of all their words to 0
//   others      status records with a timestamp and their check

#include "test/doubles/simrecords.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velnor::sim {

// 32 bytes, or 512 for type 0x6A.
using ZylRecord = std::vector<uint8_t>;

inline constexpr uint8_t ZylMarkerByte = 0xAA;

ZylRecord zylPad();
ZylRecord zylMarker(uint8_t type = 0x01);
// A record of type 0x02 to 0x09, 0x0C or 0x6A stamped `ticks`, its other fields filled from `seed`, with the check
// of its type. (A 0x6A record's second check holds only where the timestamp's upper six bytes sum to a multiple of
// 255, small timestamps for example: that check also sums its own bytes.)
ZylRecord zylStatus(uint8_t type, uint64_t ticks, uint8_t seed = 0);

// `packet` is 24 bytes.
ZylRecord zyl0B(uint8_t networkIndex, uint16_t key, const std::vector<uint8_t>& packet);
// The records of one message of a packet longer than 24 bytes, its timestamp at packet offset 16; the last record
// is zero-filled past the packet's end. 0x0E keeps bit 63 of the timestamp as a flag, 0x0D loses it.
std::vector<ZylRecord> zyl0D(uint8_t sequence, uint8_t networkIndex, uint16_t key, const std::vector<uint8_t>& packet);
std::vector<ZylRecord> zyl0E(uint8_t sequence, uint8_t networkIndex, uint16_t key, const std::vector<uint8_t>& packet);
// The records of a keyed payload stamped `ticks`; the network of its packet is payload byte 38 (byte 28 of the
// second record), which a third record must follow.
std::vector<ZylRecord> zyl0F(uint8_t sequence, uint16_t key, uint64_t ticks, const std::vector<uint8_t>& payload);

// The script engine's index of the networks the simulated device's records use; empty for any other.
std::optional<uint8_t> zylNetworkIndex(uint16_t netId);

// A log being written: records appended in order, frames as the engine logs them.
class ZylLogWriter {
public:
	void append(const ZylRecord& record);
	void append(const std::vector<ZylRecord>& records);
	// The frame's packet record: 24 bytes as 0x0B, longer ones as 0x0E when bit 63 of their timestamp is set, else
	// 0x0D, with the next sequence number of the type. False, and nothing written, for a record that cannot be
	// built or a network without an index.
	bool logFrame(const BusRecord& record, uint16_t key = 0);

	const std::vector<uint8_t>& bytes() const { return log; }

private:
	std::vector<uint8_t> log;
	uint8_t next0D = 0;
	uint8_t next0E = 0;
};

} // namespace velnor::sim
