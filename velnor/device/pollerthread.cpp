#include "velnor/device/pollerthread.h"

#include "velnor/api/eventmanager.h"

#include <algorithm>
#include <utility>

namespace velnor {

namespace {

// Set on every poller thread, of any device.
thread_local bool OnPollerThread = false;
// Set on a poller thread whose owner one of its callbacks destroyed.
thread_local bool OwnerDestroyedOnThisThread = false;

} // namespace

PollerThread::PollerThread(std::mutex& mutex, std::condition_variable& signal, std::chrono::milliseconds period)
    : period(period), mutex(mutex), signal(signal) {}

PollerThread::~PollerThread() {
	end();
}

bool PollerThread::running(const std::unique_lock<std::mutex>&) const {
	return !runs.empty() && !runs.back()->stop;
}

bool PollerThread::ownerDestroyed() {
	return OwnerDestroyedOnThisThread;
}

bool PollerThread::start(const std::unique_lock<std::mutex>& lock, Poll poll) {
	if (closing)
		return false;
	if (running(lock))
		return true;
	// Threads that stopped themselves have ended by now or are about to: they
	// need nothing more, the owner's mutex least of all.
	for (auto& ended : takeEnded())
		ended.join();
	auto run = std::make_shared<Run>();
	run->thread = std::thread(&PollerThread::body, this, run, std::move(poll), period);
	runs.push_back(std::move(run));
	return true;
}

void PollerThread::stop(std::unique_lock<std::mutex> lock) {
	const std::vector<std::shared_ptr<Run>> stopping = runs;
	for (const auto& run : stopping)
		run->stop = true;
	signal.notify_all();
	// A poller thread never waits for another: that one may be waiting for
	// it, in a remover of its own or in the destruction of their owner.
	if (!OnPollerThread) {
		changed.wait(
		    lock, [&] { return closing || std::ranges::all_of(stopping, [](const auto& run) { return run->ended; }); });
	}
	std::vector<std::thread> ended = takeEnded();
	lock.unlock();
	for (auto& thread : ended)
		thread.join();
}

void PollerThread::close() {
	std::lock_guard lock(mutex);
	closing = true;
	changed.notify_all();
}

void PollerThread::end() {
	std::unique_lock lock(mutex);
	closing = true;
	changed.notify_all();
	const std::vector<std::shared_ptr<Run>> ending = std::exchange(runs, {});
	for (const auto& run : ending)
		run->stop = true;
	lock.unlock();
	signal.notify_all();
	for (const auto& run : ending) {
		if (run->thread.get_id() == std::this_thread::get_id()) {
			OwnerDestroyedOnThisThread = true;
			run->thread.detach();
		} else {
			run->thread.join();
		}
	}
}

std::vector<std::thread> PollerThread::takeEnded() {
	std::vector<std::thread> ended;
	std::erase_if(runs, [&](const std::shared_ptr<Run>& run) {
		if (!run->ended)
			return false;
		ended.push_back(std::move(run->thread));
		return true;
	});
	return ended;
}

void PollerThread::body(std::shared_ptr<Run> run, Poll poll, std::chrono::milliseconds wait) {
	OnPollerThread = true;
	EventManager& events = EventManager::GetInstance();
	events.downgradeErrorsOnCurrentThread();
	std::unique_lock lock(mutex);
	bool polling = !run->stop;
	while (polling) {
		poll(lock);
		if (ownerDestroyed()) {
			// The owner, this object with it, is gone and `lock` released.
			events.cancelErrorDowngradingOnCurrentThread();
			return;
		}
		polling = !run->stop;
		// A stop that wakes this wait is honoured after one more poll.
		if (polling)
			signal.wait_for(lock, wait, [&] { return run->stop; });
	}
	events.cancelErrorDowngradingOnCurrentThread();
	// The last touch of the owner: once the lock is released, it may go.
	run->ended = true;
	changed.notify_all();
}

bool CallbackLifetime::whileAlive(const std::function<void()>& remove) {
	{
		std::lock_guard lock(mutex);
		if (!alive)
			return false;
		running++;
	}
	remove();
	std::lock_guard lock(mutex);
	if (--running == 0)
		left.notify_all();
	return true;
}

void CallbackLifetime::end() {
	std::unique_lock lock(mutex);
	alive = false;
	left.wait(lock, [&] { return running == 0; });
}

} // namespace velnor
