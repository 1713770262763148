/*
 * Checks the reading of base-128 varints, low seven bits first, and of parts prefixed by a varint
 * length. Both readers take the bytes and an offset by reference: success moves the offset past
 * what was read, failure gives nullopt and leaves it where it was.
 */
#include "velnor/communication/message/varint.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using velnor::Varint;
using Bytes = std::vector<uint8_t>;

TEST(Varint, ReadsAndMovesPast) {
	struct Case {
		Bytes bytes;
		uint64_t value;
		// Bytes the varint takes, not those supplied: in {0x7F, 0x55} the second byte must stay
		// unread.
		size_t size;
	};
	// 0xAC, 0x02 gives 0x2C + (2 << 7) = 44 + 256 = 300.
	const Case cases[] = {
	    {{0x00}, 0, 1},
	    {{0x7F, 0x55}, 127, 1},
	    {{0xAC, 0x02}, 300, 2},
	    {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, 5},
	    // The longest form: the tenth byte holds bit 63.
	    {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, UINT64_MAX, 10},
	    {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, uint64_t{1} << 63, 10},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.value);
		size_t offset = 0;
		EXPECT_EQ(Varint::Read(c.bytes, offset), std::optional<uint64_t>(c.value));
		EXPECT_EQ(offset, c.size);
	}
}

TEST(Varint, RefusesWhatIsNotAWhole64BitVarint) {
	const Bytes cases[] = {
	    {},
	    {0x80},
	    {0xFF, 0xFF},
	    // Bits past 63 in the tenth byte.
	    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02},
	    // Eleven bytes.
	    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
	};
	for (const auto& bytes : cases) {
		SCOPED_TRACE(bytes.size());
		size_t offset = 0;
		EXPECT_EQ(Varint::Read(bytes, offset), std::nullopt);
		EXPECT_EQ(offset, 0u);
	}
	size_t pastEnd = 3;
	EXPECT_EQ(Varint::Read(Bytes{0x01}, pastEnd), std::nullopt);
	EXPECT_EQ(pastEnd, 3u);
}

TEST(Varint, DelimitedPartMustFitTheBytes) {
	// Three parts back to back, of lengths 2, 1 and 0, so each read must start where the previous
	// one ended.
	const Bytes bytes{0x02, 0xAA, 0xBB, 0x01, 0xCC, 0x00};
	size_t offset = 0;
	const auto first = Varint::ReadDelimited(bytes, offset);
	ASSERT_TRUE(first.has_value());
	EXPECT_EQ(Bytes(first->begin(), first->end()), (Bytes{0xAA, 0xBB}));
	const auto second = Varint::ReadDelimited(bytes, offset);
	ASSERT_TRUE(second.has_value());
	EXPECT_EQ(Bytes(second->begin(), second->end()), (Bytes{0xCC}));
	const auto empty = Varint::ReadDelimited(bytes, offset);
	ASSERT_TRUE(empty.has_value());
	EXPECT_TRUE(empty->empty());
	EXPECT_EQ(offset, bytes.size());

	// The first claims 3 bytes with 2 left. The second claims UINT64_MAX: added to offset 10, it
	// would wrap to 9 in 64 bits and seem to fit.
	for (const Bytes& cut :
	     {Bytes{0x03, 0xAA, 0xBB}, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}}) {
		size_t start = 0;
		EXPECT_EQ(Varint::ReadDelimited(cut, start), std::nullopt);
		EXPECT_EQ(start, 0u);
	}
}
