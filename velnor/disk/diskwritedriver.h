#pragma once

#include "velnor/api/event.h"
#include "velnor/disk/diskdriver.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace velnor {

class Communication;

namespace Disk {

class ReadDriver;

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
