#include "velnor/device/pollerthread.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace velnor {
namespace {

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

} // namespace
} // namespace velnor
