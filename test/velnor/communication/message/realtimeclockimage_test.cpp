/*
 * Checks the eight-byte clock image against calendar times in both directions. From byte 1 on it
 * holds second, minute, hour, day of the week, day, month and years since 2000. Encoding gives no
 * image for times outside 2000 to 2099, and decoding gives nullopt for a wrong size or an
 * impossible date.
 */
#include "velnor/communication/message/realtimeclockimage.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velnor {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using Image = std::vector<uint8_t>;

TEST(RealTimeClockImage, LeapDayBothWays) {
	const auto leapDay = sys_days{2024y / February / 29} + 13h + 45min + 30s;
	// The date is a Thursday, stored as 5 with Sunday counting as 1, and the year byte 0x18 is 24.
	const auto image = RealTimeClockImage::Encode(leapDay);
	ASSERT_TRUE(image);
	EXPECT_EQ(Image(image->begin(), image->end()), (Image{0x00, 0x1E, 0x2D, 0x0D, 0x05, 0x1D, 0x02, 0x18}));
	// Byte 0 and the day of the week are not read.
	EXPECT_EQ(RealTimeClockImage::Decode(Image{0xFF, 0x1E, 0x2D, 0x0D, 0x00, 0x1D, 0x02, 0x18}), leapDay);
}

TEST(RealTimeClockImage, EncodesOnlyTheYearsTheDeviceHolds) {
	const system_clock::time_point first = sys_days{2000y / January / 1};
	const system_clock::time_point last = sys_days{2099y / December / 31} + 23h + 59min + 59s;
	EXPECT_TRUE(RealTimeClockImage::Encode(first));
	// A fraction of a second is no reason to refuse: 999 ms past the last whole second still lies
	// in 2099.
	EXPECT_TRUE(RealTimeClockImage::Encode(last + 999ms));
	EXPECT_FALSE(RealTimeClockImage::Encode(first - 1s));
	EXPECT_FALSE(RealTimeClockImage::Encode(last + 1s));
	EXPECT_FALSE(RealTimeClockImage::Encode(system_clock::time_point::max()));
	EXPECT_FALSE(RealTimeClockImage::Encode(system_clock::time_point::min()));
	for (const auto& time : {first, last}) {
		const auto image = RealTimeClockImage::Encode(time);
		ASSERT_TRUE(image);
		EXPECT_EQ(RealTimeClockImage::Decode(*image), time);
	}
}

// Each would become another date through the calendar conversion.
TEST(RealTimeClockImage, FieldsOutOfRangeAreRefused) {
	struct Case {
		std::string name;
		Image image;
	};
	// Apart from the two size cases, one field makes each image impossible; April 31, for example,
	// would convert to May 1.
	const std::vector<Case> cases = {
	    {"Second60", {0, 60, 0, 0, 1, 1, 1, 24}},   {"Minute60", {0, 0, 60, 0, 1, 1, 1, 24}},
	    {"Hour24", {0, 0, 0, 24, 1, 1, 1, 24}},     {"Day0", {0, 0, 0, 0, 1, 0, 1, 24}},
	    {"Day32", {0, 0, 0, 0, 1, 32, 1, 24}},      {"Month0", {0, 0, 0, 0, 1, 1, 0, 24}},
	    {"Month13", {0, 0, 0, 0, 1, 1, 13, 24}},    {"Year100", {0, 0, 0, 0, 1, 1, 1, 100}},
	    {"April31", {0, 0, 0, 0, 1, 31, 4, 24}},    {"February30", {0, 0, 0, 0, 1, 30, 2, 24}},
	    {"February29In2023", {0, 0, 0, 0, 1, 29, 2, 23}}, {"SevenBytes", {0, 0, 0, 0, 1, 1, 1}},
	    {"NineBytes", {0, 0, 0, 0, 1, 1, 1, 24, 0}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(RealTimeClockImage::Decode(c.image), std::nullopt);
	}
	// The limits are inclusive, so the highest value of every field together must still decode.
	EXPECT_EQ(RealTimeClockImage::Decode(Image{0, 59, 59, 23, 1, 31, 12, 99}),
	          sys_days{2099y / December / 31} + 23h + 59min + 59s);
	// Year byte 0 is 2000, a leap year because it divides by 400, so its 29 February is real.
	EXPECT_EQ(RealTimeClockImage::Decode(Image{0, 0, 0, 0, 1, 29, 2, 0}), sys_days{2000y / February / 29});
}

} // namespace
} // namespace velnor
