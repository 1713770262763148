#pragma once

#include <chrono>
#include <cstdint>
#include <ratio>

namespace velnor {

// The device's time base: log-record timestamps, the script's start and the times of a log read filter count its
// 25 ns ticks. The host cannot read this clock, so it has no now(); its time points only name device times.
struct KovClock {
	using rep = uint64_t;
	using period = std::ratio<1, 40000000>;
	using duration = std::chrono::duration<rep, period>;
	using time_point = std::chrono::time_point<KovClock>;
	static constexpr bool is_steady = true;
};

} // namespace velnor
