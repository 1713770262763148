/*
 * Checks the conversion between serial numbers and their text in both directions. Numbers below
 * 16796160 are written in decimal and larger ones as six base 36 characters, up to ZZZZZZ. Reading
 * goes by the first two characters: two digits mean decimal, which is why some base 36 texts do
 * not read back to their number.
 */
#include "velnor/device/device.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

struct NumToStringCase {
	uint32_t serial;
	const char* text;
};

TEST(SerialNumToString, ConvertsBothRangesAndRejectsOutOfRange) {
	// 16796160 is 10 * 36^4, the first number whose base 36 form has a letter in second place, and
	// 2176782335 is 36^6 - 1, the most that six characters hold; beyond it the text is "0".
	const NumToStringCase cases[] = {
	    {0, "0"},
	    {1, "1"},
	    {79999, "79999"},
	    {16796159, "16796159"},
	    {16796160, "0A0000"},
	    {60466176, "100000"},
	    {2176782335, "ZZZZZZ"},
	    {2176782336, "0"},
	    {0xFFFFFFFF, "0"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(Device::SerialNumToString(c.serial), c.text) << c.serial;
}

struct StringToNumCase {
	const char* text;
	uint32_t serial;
};

TEST(SerialStringToNum, ReadsDecimalAndBase36Forms) {
	const StringToNumCase cases[] = {
	    {"79999", 79999},
	    {"7", 7},
	    {"0A0000", 16796160},
	    {"ZZZZZZ", 2176782335},
	    {"zzzzzz", 2176782335},
	    // Two leading digits make the text decimal, even when it was written
	    // as base 36.
	    {"100000", 100000},
	    {"12ABCD", 12},
	    {"2147483647", 2147483647},
	    // Does not fit an int32.
	    {"9999999999", 0},
	    {"2147483648", 0},
	    {"A", 0},
	    {"", 0},
	    {"ABC", 0},
	    {"ABCDEFG", 0},
	    // Characters outside the alphabet count as 0.
	    {"AB-123", Device::SerialStringToNum("AB0123")},
	};
	for (const auto& c : cases)
		EXPECT_EQ(Device::SerialStringToNum(c.text), c.serial) << '"' << c.text << '"';
	EXPECT_EQ(Device::SerialStringToNum("a0b1c2"), Device::SerialStringToNum("A0B1C2"));
	EXPECT_NE(Device::SerialStringToNum("A0B1C2"), 0u);
}

TEST(SerialStringToNum, IgnoresBytesAboveAscii) {
	// The literal is split because a hex escape takes every hex digit that follows, so the second
	// escape would swallow the 12.
	EXPECT_EQ(Device::SerialStringToNum("AB\xff\x80"
	                                    "12"),
	          Device::SerialStringToNum("AB0012"));
}

TEST(SerialStringIsNumeric, LooksAtTheFirstTwoCharacters) {
	EXPECT_FALSE(Device::SerialStringIsNumeric(""));
	EXPECT_TRUE(Device::SerialStringIsNumeric("5"));
	EXPECT_FALSE(Device::SerialStringIsNumeric("A"));
	EXPECT_FALSE(Device::SerialStringIsNumeric("5A"));
	EXPECT_FALSE(Device::SerialStringIsNumeric("A5"));
	EXPECT_TRUE(Device::SerialStringIsNumeric("55AAAA"));
}

// Every text the conversion produces reads back to its number, except
// six-character texts starting with two digits, which read as decimal.
TEST(SerialConversions, RoundTripAcrossTheRangeBoundaries) {
	const uint32_t serials[] = {1,        9,        10,       16796159,  16796160,  16796161,
	                            60466175, 60466176, 99999999, 604661759, 604661760, 2176782335};
	for (uint32_t serial : serials) {
		const std::string text = Device::SerialNumToString(serial);
		// Of these serials only 60466176 meets the condition: its text 100000 starts with two
		// digits and reads as 100000. 16796160 gives 0A0000, which reads back.
		if (text.size() == 6 && Device::SerialStringIsNumeric(text) && serial >= 16796160)
			EXPECT_EQ(Device::SerialStringToNum(text), std::stoul(text)) << serial;
		else
			EXPECT_EQ(Device::SerialStringToNum(text), serial) << serial << " " << text;
	}
}

} // namespace
} // namespace velnor
