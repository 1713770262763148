#pragma once

#include <chrono>

namespace velnor::Disk {

// The one time budget of a disk call, shared by its steps. Kept on the steady
// clock and at its resolution, so that neither a clock change nor rounding
// of many small steps lets a call overrun what it was given.
class TimeBudget {
public:
	using Clock = std::chrono::steady_clock;

	explicit TimeBudget(std::chrono::milliseconds timeout) : remaining(timeout) {}

	// Runs one step with the time that is left (rounded up to whole
	// milliseconds) and charges the step's duration.
	template <typename Step>
	auto spend(Step&& step) {
		const auto started = Clock::now();
		auto result = step(std::chrono::ceil<std::chrono::milliseconds>(remaining));
		remaining -= Clock::now() - started;
		return result;
	}

	bool spent() const { return remaining < Clock::duration::zero(); }

private:
	Clock::duration remaining;
};

} // namespace velnor::Disk
