#pragma once

#include "velnor/communication/driver.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace velnor::testing {

// Everything the driver's ring receives until `size` bytes came or the time
// is up, as the communication read thread would take it; with a pause after
// each take, a reader slower than the transport.
inline std::vector<uint8_t> ReadFromRing(Driver& driver, size_t size,
                                         std::chrono::milliseconds patience = std::chrono::seconds(10),
                                         std::chrono::microseconds pause = {}) {
	std::vector<uint8_t> all;
	std::vector<uint8_t> chunk;
	const auto deadline = std::chrono::steady_clock::now() + patience;
	while (all.size() < size && std::chrono::steady_clock::now() < deadline) {
		if (driver.readWait(chunk, std::chrono::milliseconds(100), 1))
			all.insert(all.end(), chunk.begin(), chunk.end());
		std::this_thread::sleep_for(pause);
	}
	return all;
}

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) {
	const auto deadline = std::chrono::steady_clock::now() + patience;
	while (!done()) {
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

} // namespace velnor::testing
