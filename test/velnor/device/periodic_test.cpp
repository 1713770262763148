/*
 * Pins down when Periodic calls its function and how its destructor ends the thread behind it. The
 * function's result decides whether another period follows; destruction cuts a wait short but lets
 * a running call finish. Results cross threads through atomics.
 */
#include "velnor/device/periodic.h"

#include <atomic>
#include <gtest/gtest.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Periodic, AFunctionThatReturnsFalseRunsOnceAfterOnePeriod) {
	std::atomic<int> calls{0};
	std::atomic<Clock::rep> calledAt{0};
	const auto start = Clock::now();
	auto periodic = std::make_unique<Periodic>(
	    [&] {
		    calledAt = (Clock::now() - start).count();
		    calls++;
		    return false;
	    },
	    100ms);
	// Four periods long, so a second call, due at about 200 ms, would be counted.
	std::this_thread::sleep_for(400ms);
	EXPECT_EQ(calls, 1);
	EXPECT_GE(Clock::duration(calledAt.load()), 100ms);
	// The thread has ended already: nothing to wait for.
	const auto destroying = Clock::now();
	periodic.reset();
	EXPECT_LT(Clock::now() - destroying, 50ms);
}

TEST(Periodic, DestructionBeforeTheFirstPeriodEndsTheWaitWithoutACall) {
	std::atomic<int> calls{0};
	auto periodic = std::make_unique<Periodic>(
	    [&] {
		    calls++;
		    return true;
	    },
	    10s);
	// Gives the thread time to enter its 10 s wait, which the reset must then interrupt.
	std::this_thread::sleep_for(20ms);
	const auto destroying = Clock::now();
	periodic.reset();
	EXPECT_LT(Clock::now() - destroying, 1s);
	EXPECT_EQ(calls, 0);
}

TEST(Periodic, DestructionWaitsForACallInProgress) {
	std::atomic<bool> inCall{false};
	std::atomic<bool> finished{false};
	std::atomic<int> calls{0};
	auto periodic = std::make_unique<Periodic>(
	    [&] {
		    calls++;
		    inCall = true;
		    std::this_thread::sleep_for(200ms);
		    finished = true;
		    return true;
	    },
	    10ms);
	while (!inCall)
		std::this_thread::sleep_for(1ms);
	// The function is still in its 200 ms sleep here, so the reset overlaps the call.
	periodic.reset();
	EXPECT_TRUE(finished);
	EXPECT_EQ(calls, 1);
}

TEST(Periodic, CallsRepeatWhileTheFunctionReturnsTrue) {
	std::atomic<int> calls{0};
	{
		Periodic periodic(
		    [&] {
			    calls++;
			    return true;
		    },
		    20ms);
		std::this_thread::sleep_for(300ms);
	}
	// 300 ms hold at most 15 periods of 20 ms; the lower bound leaves room for a loaded machine.
	EXPECT_GE(calls, 5);
	EXPECT_LE(calls, 15);
}

} // namespace
} // namespace velnor
