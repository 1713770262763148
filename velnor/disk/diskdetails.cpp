/*
 * Converts a device's disk setup to and from its fixed-size image. Encode and Decode go through
 * the same offset constants, so moving a field here moves it in both directions. The image holds
 * no entry count, so a round trip gives back equal details only when Decode is passed the number
 * of disks that was encoded.
 */
#include "velnor/disk/diskdetails.h"

#include "velnor/communication/message/bit.h"
#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

namespace le = littleendian;

constexpr size_t LayoutOffset = 0;
constexpr size_t EncodedMarkOffset = 1;
constexpr size_t DiskMaskOffset = 2;
constexpr size_t FlagOffset = 14;
constexpr size_t FirstEntryOffset = 16;
constexpr size_t EntrySize = 14;
constexpr size_t EntryValue64Offset = 2;
constexpr size_t EntryValue32Offset = 10;

// 16 + 12 × 14 = 184: the entries end exactly at the image's end, so changing one of these
// constants alone stops the build.
static_assert(FirstEntryOffset + DiskDetails::MaximumDisks * EntrySize == DiskDetails::ImageSize);

} // namespace

std::vector<uint8_t> DiskDetails::Encode(const DiskDetails& details) {
	if (details.disks.size() > MaximumDisks)
		return {};
	std::vector<uint8_t> image(ImageSize, 0);
	image[LayoutOffset] = details.layout;
	// Decode does not look at this byte.
	image[EncodedMarkOffset] = 1;
	le::Write<uint16_t>(image, FlagOffset, details.flag ? 1 : 0);
	uint32_t mask = 0;
	for (size_t i = 0; i < details.disks.size(); i++) {
		const DiskInfo& disk = details.disks[i];
		// Entry 1 starts at 30, with its value64 at 32 and its value32 at 40.
		const size_t entry = FirstEntryOffset + i * EntrySize;
		le::Write<uint16_t>(image, entry, uint16_t((disk.flag1 ? 2 : 0) | (disk.flag0 ? 1 : 0)));
		le::Write<uint64_t>(image, entry + EntryValue64Offset, disk.value64);
		le::Write<uint32_t>(image, entry + EntryValue32Offset, disk.value32);
		if (disk.maskBit)
			mask |= uint32_t(1) << i;
	}
	le::Write<uint32_t>(image, DiskMaskOffset, mask);
	return image;
}

std::shared_ptr<DiskDetails> DiskDetails::Decode(const std::vector<uint8_t>& image, size_t diskCount,
                                                 EventReporter report) {
	if (image.size() < ImageSize) {
		report(APIEvent::Type::BufferInsufficient, APIEvent::Severity::Error);
		return nullptr;
	}
	if (diskCount > MaximumDisks) {
		report(APIEvent::Type::ParameterOutOfRange, APIEvent::Severity::Error);
		return nullptr;
	}
	auto details = std::make_shared<DiskDetails>();
	details->layout = image[LayoutOffset];
	// The low byte is enough, since bit 0 of a little-endian u16 lies in its first byte.
	details->flag = Bit(image[FlagOffset], 0);
	const uint32_t mask = le::Read<uint32_t>(image, DiskMaskOffset);
	for (size_t i = 0; i < diskCount; i++) {
		const size_t entry = FirstEntryOffset + i * EntrySize;
		DiskInfo disk;
		disk.flag0 = Bit(image[entry], 0);
		disk.flag1 = Bit(image[entry], 1);
		// The shift stays below the mask's 32 bits because diskCount is at most 12.
		disk.maskBit = (mask >> i) & 1;
		disk.value64 = le::Read<uint64_t>(image, entry + EntryValue64Offset);
		disk.value32 = le::Read<uint32_t>(image, entry + EntryValue32Offset);
		details->disks.push_back(disk);
	}
	return details;
}

} // namespace velnor
