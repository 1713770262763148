#include "velnor/device/pollerthread.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace velnor {
namespace {

using namespace std::chrono_literals;

// A remover that begins while the device ends does nothing and does not wait, also on a thread whose own
// remover runs: end() waits only for the removers that began before it.
TEST(CallbackLifetimeTest, OnceEndBeganRemoversDoNothingAndEndWaitsForTheRunningOne) {
	CallbackLifetime lifetime;
	std::atomic<bool> ended{false};
	std::thread ending;
	bool refused = false;
	const bool ran = lifetime.whileAlive([&] {
		ending = std::thread([&] {
			lifetime.end();
			ended = true;
		});
		const auto deadline = std::chrono::steady_clock::now() + 10s;
		while (!refused && std::chrono::steady_clock::now() < deadline) {
			refused = !lifetime.whileAlive([] {});
			std::this_thread::sleep_for(1ms);
		}
		EXPECT_FALSE(ended);
	});
	ending.join();

	EXPECT_TRUE(ran);
	EXPECT_TRUE(refused);
	EXPECT_TRUE(ended);
	EXPECT_FALSE(lifetime.whileAlive([] { ADD_FAILURE() << "a remover ran after the end"; }));
}

} // namespace
} // namespace velnor
