#pragma once

#include "velnor/api/event.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

// How one disk is to be set up.
struct DiskInfo {
	bool flag0 = false;
	bool flag1 = false;
	// The disk's bit in the image's disk mask.
	bool maskBit = false;
	uint64_t value64 = 0;
	uint32_t value32 = 0;

	bool operator==(const DiskInfo&) const = default;
};

// How a device's disks are to be set up for formatting, and its 184-byte
// disk-format image (little-endian):
//   0 layout, 1 always 1 when encoded, 2-5 the disk mask (bit i: entry i),
//   14-15 bit 0 the flag, then per entry i at 16 + 14 × i: a u16 with flag0
//   in bit 0 and flag1 in bit 1, the u64 value64 and the u32 value32.
struct DiskDetails {
	static constexpr size_t ImageSize = 184;
	// Entries 0 to 11 fill the image from byte 16 to its end.
	static constexpr size_t MaximumDisks = 12;

	uint8_t layout = 0;
	bool flag = false;
	std::vector<DiskInfo> disks;

	bool operator==(const DiskDetails&) const = default;

	// The image; empty for more than MaximumDisks entries, which it has no
	// room for.
	static std::vector<uint8_t> Encode(const DiskDetails& details);
	// `diskCount` entries (the model's disk count: the image does not say);
	// null after BufferInsufficient for an image under 184 bytes, after
	// ParameterOutOfRange for a count above MaximumDisks.
	static std::shared_ptr<DiskDetails> Decode(const std::vector<uint8_t>& image, size_t diskCount,
	                                           EventReporter report);
};

} // namespace velnor
