#pragma once

#include "velnor/disk/diskdriver.h"
#include "velnor/disk/replyguard.h"

namespace velnor::Disk {

// Reads the SD card with the raw SD read, written to the transport as it is:
// up to 0xFE00 bytes per request, answered by SD read messages whose data,
// in order, make up the bytes asked for.
class DravoDiskReadDriver : public ReadDriver {
public:
	static constexpr uint32_t MinimumBlock = 512;
	static constexpr uint32_t MaximumBlock = 0xFE00;
	// The last position whose sector still fits the request's 32-bit field.
	static constexpr uint64_t LastPosition = 0x1FFFFFFFFFF;

	std::optional<uint64_t> readLogicalDiskAligned(Communication& com, EventReporter report, uint64_t position,
	                                               uint8_t* into, uint64_t amount, std::chrono::milliseconds timeout,
	                                               MemoryType memType) override;
	std::pair<uint32_t, uint32_t> getBlockSizeBounds() const override { return {MinimumBlock, MaximumBlock}; }
	Access getPossibleAccess() const override { return Access::ReadOnly; }

private:
	ReplyGuard replies;
};

} // namespace velnor::Disk
