/*
 * Collects values handed over by another thread under one mutex and signals a condition variable
 * after each, so that a test can block until enough of them, or one particular value, has come.
 * The waits return false on timeout, and values are never removed, so counts run from
 * construction.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace velnor::test {

// What a device's callback was called with from its polling thread, for the
// test to wait on.
template <typename T>
class Recorded {
public:
	void add(T value) {
		std::lock_guard lock(mutex);
		values.push_back(value);
		signal.notify_all();
	}
	std::function<void(T)> recorder() {
		// Captures this, so the object must outlive every callback made here.
		return [this](T value) { add(value); };
	}
	bool waitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
		std::unique_lock lock(mutex);
		return signal.wait_for(lock, timeout, [&] { return values.size() >= count; });
	}
	bool waitForValue(const T& value, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
		std::unique_lock lock(mutex);
		return signal.wait_for(lock, timeout, [&] { return std::ranges::find(values, value) != values.end(); });
	}
	std::vector<T> taken() {
		std::lock_guard lock(mutex);
		return values;
	}

private:
	std::mutex mutex;
	std::condition_variable signal;
	std::vector<T> values;
};

} // namespace velnor::test
