#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace velnor {

// The first 64 bytes of a stored script image, little-endian: [u16 magic
// 0x0907][u16 engine version][u32 word 4][u32 word 8][flags: bits 0, 1]
// [3 bytes][32-byte block][u64 creation time in 25 ns ticks since
// 2007-01-01 UTC][8 bytes].
struct ScrivoHeader {
	static constexpr size_t Size = 64;
	static constexpr uint16_t Magic = 0x0907;

	uint16_t scrivoVersion = 0;
	uint32_t headerWord4 = 0;
	uint32_t headerWord8 = 0;
	bool headerFlag0 = false;
	bool headerFlag1 = false;
	std::array<uint8_t, 32> headerBlock{};
	// The creation time to the whole microsecond.
	std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds> createTime;
};

} // namespace velnor
