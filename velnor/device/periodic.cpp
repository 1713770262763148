/*
 * Runs the function on a worker thread that sleeps on a condition variable, so destruction can cut
 * a wait short.
 */
#include "velnor/device/periodic.h"

namespace velnor {

Periodic::Periodic(std::function<bool()> function, std::chrono::milliseconds period)
    : thread(&Periodic::loop, this, std::move(function), period) {}

Periodic::~Periodic() {
	{
		std::lock_guard<std::mutex> lock(mutex);
		stop = true;
	}
	condition.notify_all();
	thread.join();
}

void Periodic::loop(std::function<bool()>&& function, const std::chrono::milliseconds& period) {
	while (true) {
		std::unique_lock<std::mutex> lock(mutex);
		if (stop)
			return;
		const auto deadline = std::chrono::steady_clock::now() + period;
		if (condition.wait_until(lock, deadline, [this] { return stop; }))
			return;
		// Unlocked for the call, so the destructor can set stop meanwhile; the next pass then sees
		// it.
		lock.unlock();
		if (!function())
			return;
	}
}

} // namespace velnor
