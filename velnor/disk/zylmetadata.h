#pragma once

#include "velnor/disk/zyl.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace velnor {

// The device's log area: byte positions [ZylLogAreaStart, logAreaEnd) of its SD card's logical disk, written as a
// ring.
inline constexpr uint64_t ZylLogAreaStart = 0x6000000;

// `pos` as a position of the ring [ZylLogAreaStart, end), whatever number of ring lengths away it lies; `end` lies
// above the start.
inline uint64_t ZylFoldIntoRing(uint64_t pos, uint64_t end) {
	const uint64_t ring = end - ZylLogAreaStart;
	if (pos < ZylLogAreaStart)
		return end - 1 - (ZylLogAreaStart - 1 - pos) % ring;
	return ZylLogAreaStart + (pos - ZylLogAreaStart) % ring;
}

// What the log search found, handed to every later search and read step.
struct ZylMetadata {
	static constexpr uint64_t Unknown = std::numeric_limits<uint64_t>::max();

	uint64_t firstOffset = Unknown;
	std::shared_ptr<Zyl> firstRecord;
	uint64_t lastOffset = Unknown;
	std::shared_ptr<Zyl> lastRecord;
	// Just past the newest record, or firstOffset once the ring has wrapped.
	uint64_t dataEnd = Unknown;
	uint64_t logAreaEnd = 0;
	bool overlapped = false;
	uint64_t scriptStart = Unknown;
};

// How a log read finds and reads records.
struct ZylExtractionSettings {
	// Counts records stamped at or before the script's start as current data too.
	bool includeOlderRecords = false;
	// Stops a running script for the read and starts it again afterwards.
	bool stopScriptDuringRead = false;
	// The time ranges and keys read, in order; none reads the whole log.
	std::vector<ZylMessageReadFilter> filters;
};

} // namespace velnor
