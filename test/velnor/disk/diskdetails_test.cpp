/*
 * Checks DiskDetails::Encode and Decode against images written out byte by byte, so that a mistake
 * made the same way in both directions still shows. An image is 184 bytes: a 16-byte header and
 * twelve 14-byte entries, 16 + 12 * 14. Refused input is judged by the result and, for Decode, by
 * the event types gathered in Reported.
 */
#include "velnor/disk/diskdetails.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>

namespace velnor {
namespace {

using Bytes = std::vector<uint8_t>;
using Type = APIEvent::Type;

struct Reported {
	std::vector<Type> types;
	// The callback keeps a pointer to this object, so the Reported must outlive it and must not be
	// moved.
	EventReporter reporter() {
		return [this](Type type, APIEvent::Severity) { types.push_back(type); };
	}
};

DiskDetails OneDisk() {
	return DiskDetails{3, true, {DiskInfo{true, false, true, 0x100000, 512}}};
}

Bytes OneDiskImage() {
	Bytes image(184, 0);
	image[0] = 0x03;
	image[1] = 0x01;
	image[2] = 0x01;
	image[14] = 0x01;
	// An entry's first two booleans are bits 0 and 1 of its first byte; the third is its bit in
	// the mask at byte 2.
	image[16] = 0x01;
	image[20] = 0x10; // value64 0x100000 at 18
	image[27] = 0x02; // value32 512 at 26
	return image;
}

// Most models with disks have two: the second entry at 30, its mask bit 1.
DiskDetails TwoDisks() {
	return DiskDetails{1, false,
	                   {DiskInfo{true, true, false, 0x0000000000000200, 0x00000010},
	                    DiskInfo{false, true, true, 0x8877665544332211, 0xCCBBAA99}}};
}

Bytes TwoDiskImage() {
	Bytes image(184, 0);
	image[0] = 0x01;
	image[1] = 0x01;
	image[2] = 0x02; // the disk mask: entry 1 only
	image[16] = 0x03;
	image[19] = 0x02; // value64 0x200 at 18
	image[26] = 0x10; // value32 0x10 at 26
	image[30] = 0x02;
	const uint8_t value64[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
	std::copy(std::begin(value64), std::end(value64), image.begin() + 32);
	const uint8_t value32[] = {0x99, 0xAA, 0xBB, 0xCC};
	std::copy(std::begin(value32), std::end(value32), image.begin() + 40);
	return image;
}

TEST(DiskDetails, EncodesEveryFieldAtItsOffset) {
	EXPECT_EQ(DiskDetails::Encode(OneDisk()), OneDiskImage());
	EXPECT_EQ(DiskDetails::Encode(TwoDisks()), TwoDiskImage());

	DiskDetails twelve;
	// Only odd entries set their mask bit: 1, 3, 5 and 7 make 0xAA in byte 2, 9 and 11 make 0x0A
	// in byte 3.
	for (uint32_t i = 0; i < 12; i++)
		twelve.disks.push_back(DiskInfo{false, true, i % 2 == 1, 0x0102030405060708u + i, 0xA0B0C0D0 + i});
	const Bytes image = DiskDetails::Encode(twelve);
	ASSERT_EQ(image.size(), 184u);
	EXPECT_EQ(image[2], 0xAA);
	EXPECT_EQ(image[3], 0x0A);
	EXPECT_EQ(image[16 + 11 * 14], 0x02);
	// Entry 11 starts at 170 and its value32 at 180, so this is the top byte of 0xA0B0C0DB.
	EXPECT_EQ(image[183], 0xA0);
}

TEST(DiskDetails, DecodesWhatItEncodes) {
	Reported reported;
	const auto decoded = DiskDetails::Decode(OneDiskImage(), 1, reported.reporter());
	ASSERT_TRUE(decoded);
	EXPECT_EQ(*decoded, OneDisk());
	const auto two = DiskDetails::Decode(TwoDiskImage(), 2, reported.reporter());
	ASSERT_TRUE(two);
	EXPECT_EQ(*two, TwoDisks());

	Bytes unmarked = OneDiskImage();
	// Encode writes 1 here, but Decode does not insist on it.
	unmarked[1] = 0;
	EXPECT_EQ(*DiskDetails::Decode(unmarked, 1, reported.reporter()), OneDisk());

	// The count passed in decides how many entries are decoded, whatever the image holds.
	const auto none = DiskDetails::Decode(OneDiskImage(), 0, reported.reporter());
	ASSERT_TRUE(none);
	EXPECT_TRUE(none->disks.empty());
	EXPECT_TRUE(reported.types.empty());
}

TEST(DiskDetails, RefusesWhatTheImageCannotHold) {
	Reported reported;
	EXPECT_EQ(DiskDetails::Decode(Bytes(183, 0), 1, reported.reporter()), nullptr);
	// Thirteen entries would need 16 + 13 * 14 = 198 bytes.
	EXPECT_EQ(DiskDetails::Decode(Bytes(184, 0xFF), 13, reported.reporter()), nullptr);
	EXPECT_EQ(reported.types, (std::vector<Type>{Type::BufferInsufficient, Type::ParameterOutOfRange}));

	DiskDetails thirteen;
	thirteen.disks.resize(13);
	EXPECT_TRUE(DiskDetails::Encode(thirteen).empty());
}

} // namespace
} // namespace velnor
