#pragma once

#include "velnor/api/event.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace velnor {

class Communication;

namespace Disk {

enum class MemoryType : uint8_t {
	Flash = 0,
	SD = 1,
};

enum class Access : uint8_t {
	None = 0,
	ReadOnly = 1,
	ReadWrite = 2,
};

// Common part of every disk driver; the read and write drivers share it as a
// virtual base, so a class that is both has one offset.
class Driver {
public:
	virtual ~Driver() = default;
	// {minimum, maximum} block size in bytes.
	virtual std::pair<uint32_t, uint32_t> getBlockSizeBounds() const = 0;
	virtual Access getPossibleAccess() const = 0;

	// Added to every position the driver is asked for.
	uint64_t positionOffset = 0;
};

class ReadDriver : public virtual Driver {
public:
	// The count read, smaller than `amount` after an event; empty when nothing
	// could be read.
	virtual std::optional<uint64_t> readLogicalDisk(Communication& com, EventReporter report, uint64_t pos,
	                                                uint8_t* into, uint64_t amount, std::chrono::milliseconds timeout,
	                                                MemoryType memType) = 0;
};

class WriteDriver : public virtual Driver {
public:
	// Partial blocks are completed through `reader`.
	virtual std::optional<uint64_t> writeLogicalDisk(Communication& com, EventReporter report, ReadDriver& reader,
	                                                 uint64_t pos, const uint8_t* from, uint64_t amount,
	                                                 std::chrono::milliseconds timeout, MemoryType memType) = 0;
};

} // namespace Disk
} // namespace velnor
