#pragma once

#include "velnor/api/event.h"

#include <cstdint>
#include <functional>
#include <memory>

struct teskdevice_t;

namespace velnor {

class Driver;

// Makes a transport's driver for one device, given the device's reporter and
// its own identity record, which the driver may keep for its whole life.
using DriverFactory = std::function<std::unique_ptr<Driver>(EventReporter, teskdevice_t&)>;

// What a transport's finder reports for one reachable device. A value-initialised
// record is all zero, as the transports expect before they fill it.
struct FoundDevice {
	int32_t handle = 0;
	// Up to 6 characters and a NUL.
	char serial[7] = {};
	// Not read by the finder.
	uint16_t productId = 0;
	DriverFactory makeDriver;
};

} // namespace velnor
