#pragma once

#include "velnor/disk/diskdriver.h"
#include "velnor/disk/replyguard.h"

namespace velnor::Disk {

// Reads with the disk-extraction extended command: up to 0x40000 bytes per
// request, answered by disk-data messages whose data, in order, make up the
// bytes asked for. A request that goes unanswered is tried again.
class ExtExtractorDiskReadDriver : public ReadDriver {
public:
	static constexpr uint32_t MinimumBlock = 512;
	static constexpr uint32_t MaximumBlock = 0x40000;
	static constexpr int Attempts = 4;

	std::optional<uint64_t> readLogicalDiskAligned(Communication& com, EventReporter report, uint64_t position,
	                                               uint8_t* into, uint64_t amount, std::chrono::milliseconds timeout,
	                                               MemoryType memType) override;
	std::pair<uint32_t, uint32_t> getBlockSizeBounds() const override { return {MinimumBlock, MaximumBlock}; }
	Access getPossibleAccess() const override { return Access::ReadOnly; }

	// One try of the extraction request, with the whole time-out.
	std::optional<uint64_t> attemptReadLogicalDiskAligned(Communication& com, EventReporter report, uint64_t position,
	                                                      uint8_t* into, uint64_t amount,
	                                                      std::chrono::milliseconds timeout, MemoryType memType);

private:
	ReplyGuard replies;
};

} // namespace velnor::Disk
