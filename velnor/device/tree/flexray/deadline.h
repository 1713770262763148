#pragma once

#include <chrono>

namespace velnor::FlexRay {

// One deadline on the monotonic clock for an operation of several steps,
// each of which is handed the whole milliseconds that are left.
class Deadline {
public:
	using Clock = std::chrono::steady_clock;

	explicit Deadline(std::chrono::milliseconds timeout) : end(Clock::now() + timeout) {}

	// Negative once the deadline has passed.
	std::chrono::milliseconds left() const {
		return std::chrono::floor<std::chrono::milliseconds>(end - Clock::now());
	}
	bool passed() const { return Clock::now() >= end; }

private:
	Clock::time_point end;
};

} // namespace velnor::FlexRay
