#include "velnor/device/pollerthread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace velnor {
namespace {

using namespace std::chrono_literals;

// The thread of the script-status and wireless-module polling: a stop that
// finds it waiting between polls wakes it for one more poll, and the stop
// returns once the thread has ended.
TEST(PollerThread, AStopDuringTheWaitIsHonouredAfterOneMorePoll) {
	std::mutex mutex;
	std::condition_variable signal;
	std::condition_variable polled;
	int polls = 0;
	PollerThread poller(mutex, signal, std::chrono::hours(1));
	std::unique_lock lock(mutex);
	poller.start(lock, [&](std::unique_lock<std::mutex>&) {
		polls++;
		polled.notify_all();
	});
	// A poll runs with the mutex held, so once this thread has it back after
	// the first poll, the poller is in its wait.
	polled.wait(lock, [&] { return polls == 1; });

	poller.stop(std::move(lock));

	std::lock_guard after(mutex);
	EXPECT_EQ(polls, 2);
}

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
