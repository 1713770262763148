#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velnor {

// Runs a function once per period on its own thread, the first time one full
// period after construction, until destroyed or the function returns false.
class Periodic {
public:
	Periodic(std::function<bool()> function, std::chrono::milliseconds period);
	Periodic(const Periodic&) = delete;
	Periodic& operator=(const Periodic&) = delete;
	// Waits for a call in progress to end.
	~Periodic();

	void loop(std::function<bool()>&& function, const std::chrono::milliseconds& period);

private:
	bool stop = false;
	std::condition_variable condition;
	std::mutex mutex;
	std::thread thread;
};

} // namespace velnor
