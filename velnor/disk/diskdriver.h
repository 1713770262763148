#pragma once

#include "velnor/api/event.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace velnor {

class Communication;

namespace Disk {

// Which memory of the device an operation addresses. Devices know only these
// two; any value other than SD is taken as flash.
enum class MemoryType : uint8_t {
	Flash = 0,
	SD = 1,
};

inline bool IsSD(MemoryType memType) {
	return memType == MemoryType::SD;
}

enum class Access : uint8_t {
	None = 0,
	ReadOnly = 1,
	ReadWrite = 2,
};

// Common part of every disk read and write driver. ReadDriver and WriteDriver
// derive from it virtually, so a class that is both has one offset.
class Driver {
public:
	virtual ~Driver() = default;

	// Minimum and maximum transfer in bytes; the maximum is the block every
	// request is cut into, and is never below 512.
	virtual std::pair<uint32_t, uint32_t> getBlockSizeBounds() const = 0;
	virtual Access getPossibleAccess() const = 0;

	// Added to every position this driver is asked for. The device sets it on
	// its read driver to the start of the log file when reads are to be
	// relative to it.
	uint64_t positionOffset = 0;
};

// Reads a device's logical disk through the one block transfer of a concrete
// driver: cuts requests into whole blocks, reads partial first and last
// blocks through a block buffer, serves repeated small reads from a cache of
// the last block read per memory type, and reports failures.
//
// One thread at a time: the device serialises every use of its drivers.
class ReadDriver : public virtual Driver {
public:
	// How long a cached block is served after it was read.
	static constexpr std::chrono::milliseconds CacheLifetime{1000};

	// Reads `amount` bytes at `position` plus positionOffset. Returns the
	// bytes read, fewer than asked after an event, or empty when nothing at
	// all was read. A negative time-out serves only what the cache holds.
	virtual std::optional<uint64_t> readLogicalDisk(Communication& com, EventReporter report, uint64_t position,
	                                                uint8_t* into, uint64_t amount, std::chrono::milliseconds timeout,
	                                                MemoryType memType);
	// One transfer of the concrete driver: a block-aligned position and one
	// block of the maximum size.
	virtual std::optional<uint64_t> readLogicalDiskAligned(Communication& com, EventReporter report, uint64_t position,
	                                                       uint8_t* into, uint64_t amount,
	                                                       std::chrono::milliseconds timeout, MemoryType memType) = 0;
	~ReadDriver() override = default;

	// readLogicalDisk at a position of the device's disk itself, without this
	// driver's positionOffset: what a write reads back must be the block it
	// is about to overwrite, whatever offset the reader was given.
	std::optional<uint64_t> readDiskPosition(Communication& com, EventReporter report, uint64_t diskPosition,
	                                         uint8_t* into, uint64_t amount, std::chrono::milliseconds timeout,
	                                         MemoryType memType);

	// Copies what a cache filled within `staleness` holds from `diskPosition`
	// on; empty when it holds nothing there. At the cache's very end: 0.
	std::optional<uint64_t> readFromCache(uint64_t diskPosition, uint8_t* into, uint64_t amount,
	                                      std::chrono::milliseconds staleness, MemoryType memType);
	// Empties the memory type's cache when it overlaps or touches the range
	// (positions of the device's disk).
	void invalidateCache(uint64_t diskPosition, uint64_t amount, MemoryType memType);

private:
	struct Cache {
		std::vector<uint8_t> bytes;
		uint64_t position = 0;
		// Each cache ages on its own: a read of one memory must not keep the
		// other's block alive.
		std::chrono::steady_clock::time_point filled;
	};

	Cache sdCache;
	Cache flashCache;

	Cache& cacheFor(MemoryType memType) { return IsSD(memType) ? sdCache : flashCache; }
};

// Writes a device's logical disk through the one block transfer of a concrete
// driver: cuts requests into whole blocks and completes partial first and
// last blocks with what a reader reads back (read-modify-write).
//
// One thread at a time, together with the reader it is given.
class WriteDriver : public virtual Driver {
public:
	// Writes `amount` bytes at `position` plus positionOffset; partial blocks
	// are read back through `reader`, whose cache of the written range is
	// emptied afterwards. Returns the bytes written, or empty when nothing
	// was written.
	virtual std::optional<uint64_t> writeLogicalDisk(Communication& com, EventReporter report, ReadDriver& reader,
	                                                 uint64_t position, const uint8_t* from, uint64_t amount,
	                                                 std::chrono::milliseconds timeout, MemoryType memType);
	// One transfer of the concrete driver: a block-aligned position and one
	// block of the maximum size.
	virtual std::optional<uint64_t> writeLogicalDiskAligned(Communication& com, EventReporter report, uint64_t position,
	                                                        const uint8_t* from, uint64_t amount,
	                                                        std::chrono::milliseconds timeout, MemoryType memType) = 0;
	~WriteDriver() override = default;
};

} // namespace Disk
} // namespace velnor
