#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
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
// fresh thread instead of reviving or losing it; a stop asked for on a poller
// thread (a callback removing the last callback of this or another poller)
// only asks, since the thread it would wait for may be waiting for it; once
// the owner begins to go, no thread starts and no stop waits any more; and an
// owner destroyed by one of its own callbacks lets that thread go instead of
// joining it.
class PollerThread {
public:
	// One poll, on the thread, with the owner's mutex held through `lock`.
	// It may unlock it while it calls callbacks and must hold it on return,
	// unless ownerDestroyed() says that a callback destroyed the owner.
	using Poll = std::function<void(std::unique_lock<std::mutex>& lock)>;

	PollerThread(std::mutex& mutex, std::condition_variable& signal, std::chrono::milliseconds period);
	PollerThread(const PollerThread&) = delete;
	PollerThread& operator=(const PollerThread&) = delete;
	~PollerThread();

	// With the owner's mutex held: starts a thread running `poll` at once and
	// then every period, unless one runs that has not been asked to stop.
	// False, starting nothing, once the owner is closing.
	bool start(const std::unique_lock<std::mutex>& lock, Poll poll);
	// With the owner's mutex held: asks every thread to end after its next
	// poll and releases the mutex. Off the poller threads it waits until they
	// have ended, or until the owner begins closing.
	void stop(std::unique_lock<std::mutex> lock);
	// A thread that has not been asked to stop.
	bool running(const std::unique_lock<std::mutex>& lock) const;

	// The owner begins to go: no thread starts any more, and stops waiting
	// for a thread stop waiting.
	void close();
	// Closes and ends every thread. A thread calling this from one of its
	// callbacks (the owner is destroyed there) is let go, to end once its
	// callback returns; the others are joined.
	void end();

	// On a poller thread, after a callback returned: the owner was destroyed
	// in it, so neither the owner nor the lock may be touched again.
	static bool ownerDestroyed();

	// Read when a thread starts.
	std::chrono::milliseconds period;

private:
	struct Run {
		std::thread thread;
		bool stop = false;  // under the owner's mutex
		bool ended = false; // under the owner's mutex
	};

	void body(std::shared_ptr<Run> run, Poll poll, std::chrono::milliseconds wait);
	// With the owner's mutex held: the threads that have ended, to be joined.
	std::vector<std::thread> takeEnded();

	std::mutex& mutex;
	std::condition_variable& signal;
	// Tells waiting stops that a thread ended or the owner is closing.
	std::condition_variable changed;
	// Every thread not yet joined, the newest last; under the owner's mutex.
	std::vector<std::shared_ptr<Run>> runs;
	bool closing = false;
};

// What a remover holds of its device: it does nothing once the device is
// gone, and a device waits, before it goes, for removers that are running.
class CallbackLifetime {
public:
	// Runs `remove` unless the device has begun to end; false when it has.
	bool whileAlive(const std::function<void()>& remove);
	// Waits for the removers that are running; later ones do nothing.
	void end();

private:
	std::mutex mutex;
	std::condition_variable left;
	bool alive = true;
	// Removers that are running, counted rather than locked shared: a remover
	// may begin while another waits for a poller thread, on that thread,
	// while end() waits.
	size_t running = 0;
};

} // namespace velnor
