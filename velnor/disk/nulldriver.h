/*
 * Stands in for both the read and the write driver where a model has no disk access, so that
 * callers get a reported refusal through the usual interfaces.
 */
#pragma once

#include "velnor/disk/diskdriver.h"

namespace velnor::Disk {

// The disk driver of models without disk access: every transfer reports
// DiskNotSupported and reaches nothing.
class NullDriver : public ReadDriver, public WriteDriver {
public:
	// Overridden next to the aligned call so that an unaligned read is refused at once, with one
	// event, before any splitting into blocks.
	std::optional<uint64_t> readLogicalDisk(Communication& com, EventReporter report, uint64_t position, uint8_t* into,
	                                        uint64_t amount, std::chrono::milliseconds timeout,
	                                        MemoryType memType) override;
	std::optional<uint64_t> readLogicalDiskAligned(Communication& com, EventReporter report, uint64_t position,
	                                               uint8_t* into, uint64_t amount, std::chrono::milliseconds timeout,
	                                               MemoryType memType) override;
	std::optional<uint64_t> writeLogicalDisk(Communication& com, EventReporter report, ReadDriver& reader,
	                                         uint64_t position, const uint8_t* from, uint64_t amount,
	                                         std::chrono::milliseconds timeout, MemoryType memType) override;
	// No transfer here depends on this size, since the overrides return without looking at
	// `amount`. Access::None is what tells callers that neither reading nor writing is possible.
	std::pair<uint32_t, uint32_t> getBlockSizeBounds() const override { return {512, 512}; }
	Access getPossibleAccess() const override { return Access::None; }
	std::optional<uint64_t> writeLogicalDiskAligned(Communication& com, EventReporter report, uint64_t position,
	                                                const uint8_t* from, uint64_t amount,
	                                                std::chrono::milliseconds timeout, MemoryType memType) override;
};

} // namespace velnor::Disk
