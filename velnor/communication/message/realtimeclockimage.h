#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace velnor {

// The device's real-time clock as an 8-byte image, both directions, UTC:
//   [0][seconds][minutes][hours][day of week, Sunday 1][day][month][year - 2000]
// The device keeps two-digit years, so only 2000 to 2099 can be set.
class RealTimeClockImage {
public:
	static constexpr size_t Size = 8;

	// Empty for a time outside 2000-01-01 to 2099-12-31 (UTC).
	static std::optional<std::array<uint8_t, Size>> Encode(std::chrono::system_clock::time_point time);
	// Byte 0 and the day of the week are not read. Empty for a size other
	// than 8, or when a field is out of range or the day does not exist in
	// its month: such a reply is never read as another date.
	static std::optional<std::chrono::system_clock::time_point> Decode(std::span<const uint8_t> image);
};

} // namespace velnor
