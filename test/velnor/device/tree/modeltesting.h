#pragma once

// Helpers for the model tests: a transport that is never opened, whose only
// answer that matters is whether it is the raw-Ethernet one, and a way to make
// any model as the finder makes it.

#include "velnor/communication/driver.h"
#include "velnor/device/device.h"
#include "velnor/device/teskdevice.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace velnor::testing {

class StubDriver : public Driver {
public:
	StubDriver(const EventReporter& report, bool ethernet) : Driver(report), ethernet(ethernet) {}

	bool open() override { return false; }
	bool isOpen() override { return false; }
	bool close() override { return true; }
	std::function<void(std::vector<FoundDevice>&)> getFinder() override {
		return [](std::vector<FoundDevice>&) {};
	}
	bool isEthernet() const override {
		if (onIsEthernet)
			onIsEthernet();
		return ethernet;
	}

	bool ethernet;
	// Called at each question; lets a test see when the model asks.
	std::function<void()> onIsEthernet;
};

inline DriverFactory StubDriverFactory(bool ethernet) {
	return [ethernet](EventReporter report, teskdevice_t&) { return std::make_unique<StubDriver>(report, ethernet); };
}

inline teskdevice_t RecordFor(const std::string& serial, uint32_t type) {
	FoundDevice found{};
	std::memcpy(found.serial, serial.data(), std::min(serial.size(), sizeof(found.serial) - 1));
	return teskdevice_t(found, type);
}

using ModelFactory = std::function<std::shared_ptr<Device>(const DriverFactory&)>;

// As the finder makes a model: the record carries the model's device type.
template <typename Model>
std::shared_ptr<Device> Make(const DriverFactory& makeDriver) {
	return std::make_shared<Model>(RecordFor("TEST01", Model::Type), makeDriver);
}

} // namespace velnor::testing
