#include "test/doubles/sparseimage.h"

#include <gtest/gtest.h>

namespace velnor::sim {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(SparseImageTest, StoresOnlySectorsWithData) {
	constexpr uint64_t Size = uint64_t(1) << 30;
	SparseImage image(Size);
	EXPECT_EQ(image.read(Size - 4, 4), Bytes(4, 0));

	// Across a sector boundary, far in: two sectors stored, the bytes around them zero.
	const Bytes data{1, 2, 3, 4, 5, 6};
	ASSERT_TRUE(image.write(0x6000000 + 509, data.data(), data.size()));
	EXPECT_EQ(image.storedSectors(), 2u);
	const Bytes back = image.read(0x6000000 + 508, 8);
	EXPECT_EQ(back, (Bytes{0, 1, 2, 3, 4, 5, 6, 0}));

	// Zeros store nothing, and clear a sector they cover.
	const Bytes zeros(1 << 20, 0);
	ASSERT_TRUE(image.write(0, zeros.data(), zeros.size()));
	EXPECT_EQ(image.storedSectors(), 2u);
	ASSERT_TRUE(image.write(0x6000000 + 509, zeros.data(), 3));
	EXPECT_EQ(image.storedSectors(), 1u);
	EXPECT_EQ(image.read(0x6000000 + 512, 3), (Bytes{4, 5, 6}));

	// Nothing outside the image.
	EXPECT_FALSE(image.write(Size - 2, data.data(), data.size()));
	EXPECT_TRUE(image.read(Size - 2, 3).empty());
	EXPECT_TRUE(image.read(UINT64_MAX, 2).empty());
}

} // namespace
} // namespace velnor::sim
