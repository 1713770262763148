#include "velnor/device/pollerthread.h"

#include "velnor/api/eventmanager.h"

#include <algorithm>

namespace velnor {

PollerThread::PollerThread(std::mutex& mutex, std::condition_variable& signal, std::chrono::milliseconds period)
    : period(period), mutex(mutex), signal(signal) {}

PollerThread::~PollerThread() {
	stop(std::unique_lock(mutex));
}

bool PollerThread::running(const std::unique_lock<std::mutex>&) const {
	return run && !run->stop;
}

void PollerThread::start(const std::unique_lock<std::mutex>& lock, Poll poll) {
	if (running(lock))
		return;
	// A thread that stopped itself may still be ending; it is joined later.
	if (thread.joinable())
		stopped.push_back(std::move(thread));
	run = std::make_shared<Run>();
	thread = std::thread(&PollerThread::body, this, run, std::move(poll), period);
}

void PollerThread::stop(std::unique_lock<std::mutex> lock) {
	if (run)
		run->stop = true;
	if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
		stopped.push_back(std::move(thread));
	std::vector<std::thread> ending = takeJoinable();
	lock.unlock();
	signal.notify_all();
	for (auto& finished : ending)
		finished.join();
}

std::vector<std::thread> PollerThread::takeJoinable() {
	std::vector<std::thread> joinable;
	const auto self = std::this_thread::get_id();
	for (auto& stoppedThread : stopped) {
		if (stoppedThread.get_id() != self)
			joinable.push_back(std::move(stoppedThread));
	}
	std::erase_if(stopped, [](const std::thread& moved) { return !moved.joinable(); });
	return joinable;
}

void PollerThread::body(std::shared_ptr<Run> own, Poll poll, std::chrono::milliseconds wait) {
	EventManager::GetInstance().downgradeErrorsOnCurrentThread();
	{
		std::unique_lock lock(mutex);
		bool polling = !own->stop;
		while (polling) {
			poll(lock);
			polling = !own->stop;
			// A stop that wakes this wait is honoured after one more poll.
			if (polling)
				signal.wait_for(lock, wait, [&] { return own->stop; });
		}
	}
	EventManager::GetInstance().cancelErrorDowngradingOnCurrentThread();
}

bool CallbackLifetime::whileAlive(const std::function<void()>& remove) {
	std::shared_lock lock(mutex);
	if (!alive)
		return false;
	remove();
	return true;
}

void CallbackLifetime::end() {
	std::unique_lock lock(mutex);
	alive = false;
}

} // namespace velnor
