/*
 * Checks velnor's crc32 against zlib's on pseudo-random data, and revcrc32 as its inverse. Inside
 * this namespace a plain crc32 is velnor's function, so zlib's must be written ::crc32.
 */
#include "velnor/device/macsec/crc32.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>
#include <zlib.h>

namespace velnor {
namespace {

// The standard fixes the output of mt19937 for a seed, so a failing case can be repeated.
std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
	std::mt19937 generator(seed);
	std::vector<uint8_t> bytes(size);
	for (auto& byte : bytes)
		byte = static_cast<uint8_t>(generator());
	return bytes;
}

TEST(Crc32Test, IsTheCrcOfIEEE8023) {
	const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
	EXPECT_EQ(crc32(0, check, sizeof(check)), 0xCBF43926u);
	for (const size_t size : {1u, 7u, 2040u, 65537u}) {
		SCOPED_TRACE(size);
		const auto data = randomBytes(size, uint32_t(size));
		EXPECT_EQ(crc32(0, data.data(), uint32_t(size)), ::crc32(0, data.data(), uInt(size)));
		// Continued in two pieces it is the same.
		const uint32_t first = crc32(0, data.data(), uint32_t(size / 2));
		// For size 1 the first piece is empty and leaves the value at 0; for 7 the pieces are 3
		// and 4 bytes.
		EXPECT_EQ(crc32(first, data.data() + size / 2, uint32_t(size - size / 2)),
		          ::crc32(0, data.data(), uInt(size)));
	}
	// With no bytes the start value comes back, and the null pointer is accepted.
	EXPECT_EQ(crc32(0x12345678, nullptr, 0), 0x12345678u);
}

TEST(Crc32Test, RunningItBackwardsGivesTheValueItStartedFrom) {
	for (const uint32_t start : {0u, 1u, 0xFFFFFFFFu, 0xDEADBEEFu}) {
		for (const size_t size : {1u, 4u, 2040u}) {
			SCOPED_TRACE(testing::Message() << start << " " << size);
			const auto data = randomBytes(size, start ^ uint32_t(size));
			EXPECT_EQ(revcrc32(crc32(start, data.data(), uint32_t(size)), data.data(), uint32_t(size)), start);
		}
	}
	EXPECT_EQ(revcrc32(0xCAFEF00D, nullptr, 0), 0xCAFEF00Du);
}

} // namespace
} // namespace velnor
