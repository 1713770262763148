#pragma once

#include "velnor/disk/diskdriver.h"
#include "velnor/disk/replyguard.h"

namespace velnor::Disk {

// Reads and writes one 512-byte sector per device command (memory read and
// memory write), on the SD card or the flash.
class TeskMemoryDiskDriver : public ReadDriver, public WriteDriver {
public:
	static constexpr uint32_t SectorSize = 512;

	std::optional<uint64_t> readLogicalDiskAligned(Communication& com, EventReporter report, uint64_t position,
	                                               uint8_t* into, uint64_t amount, std::chrono::milliseconds timeout,
	                                               MemoryType memType) override;
	std::pair<uint32_t, uint32_t> getBlockSizeBounds() const override { return {SectorSize, SectorSize}; }
	Access getPossibleAccess() const override { return Access::ReadWrite; }
	std::optional<uint64_t> writeLogicalDiskAligned(Communication& com, EventReporter report, uint64_t position,
	                                                const uint8_t* from, uint64_t amount,
	                                                std::chrono::milliseconds timeout, MemoryType memType) override;

private:
	// Flash and SD reads are answered on networks of their own, writes on a
	// third; a late answer on one does not disturb the others.
	ReplyGuard flashReads;
	ReplyGuard sdReads;
	ReplyGuard writes;
};

} // namespace velnor::Disk
