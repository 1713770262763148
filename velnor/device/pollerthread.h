#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace velnor {

// The thread of a device's callback poller (script status, wireless module):
// it runs while callbacks are registered, polls, and waits `period` between
// polls, all under the owner's mutex, which a poll may release around the
// callbacks it calls.
//
// Its life is safe against the callbacks themselves: every thread has a stop
// request of its own, so a registration made while one is stopping starts a
// fresh thread instead of reviving or losing it; a stop asked for on the
// thread itself (a callback removing the last callback) only asks, and the
// thread ends after its callback; every other stop, and the destructor, wait
// for the thread outside the owner's mutex.
class PollerThread {
public:
	// One poll, on the thread, with the owner's mutex held through `lock`.
	// It may unlock it while it calls callbacks and must hold it on return.
	using Poll = std::function<void(std::unique_lock<std::mutex>& lock)>;

	PollerThread(std::mutex& mutex, std::condition_variable& signal, std::chrono::milliseconds period);
	PollerThread(const PollerThread&) = delete;
	PollerThread& operator=(const PollerThread&) = delete;
	// Stops and joins every thread it started.
	~PollerThread();

	// With the owner's mutex held: starts a thread running `poll` at once and
	// then every period, unless one runs that has not been asked to stop.
	void start(const std::unique_lock<std::mutex>& lock, Poll poll);
	// With the owner's mutex held: asks the running thread to end after its
	// next poll, releases the mutex and waits for it to end, unless this is
	// that thread.
	void stop(std::unique_lock<std::mutex> lock);
	// A thread that has not been asked to stop.
	bool running(const std::unique_lock<std::mutex>& lock) const;

	// Read when a thread starts.
	std::chrono::milliseconds period;

private:
	struct Run {
		bool stop = false; // under the owner's mutex
	};

	void body(std::shared_ptr<Run> run, Poll poll, std::chrono::milliseconds wait);
	// Takes the stopped threads that the calling thread may join.
	std::vector<std::thread> takeJoinable();

	std::mutex& mutex;
	std::condition_variable& signal;
	std::thread thread;
	std::shared_ptr<Run> run;
	// Asked to stop and not yet joined: threads that stopped themselves.
	std::vector<std::thread> stopped;
};

// What a remover holds of its device: it does nothing once the device is
// gone, and a device waits, before it goes, for removers that are running.
class CallbackLifetime {
public:
	// Runs `remove` unless the device has ended; false when it has.
	bool whileAlive(const std::function<void()>& remove);
	// Waits for running removers; later ones do nothing.
	void end();

private:
	// Shared by the removers, so that one running on a poller thread never
	// waits for another that joins that thread.
	std::shared_mutex mutex;
	bool alive = true;
};

} // namespace velnor
