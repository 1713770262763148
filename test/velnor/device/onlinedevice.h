#pragma once

// A test model on a simulated device, opened and taken online, for the tests
// of what a device does once it is online: polling, transmit, reconnect.

#include "test/velnor/device/testmodel.h"
#include "velnor/api/eventmanager.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace velnor::test {

class OnlineDeviceTest : public ::testing::Test {
protected:
	void SetUp() override { EventManager::ResetInstance(); }

	// Opened; `factory` defaults to a plain simulated driver.
	std::shared_ptr<TestModel> openDevice(TestModelOptions options = {}, DriverFactory factory = {}) {
		auto device = std::make_shared<TestModel>(teskdevice_t(makeFoundDevice(serial), DeviceType::ArvexKIRO3),
		                                          factory ? factory : simulatedDriverFactory(simulated), options);
		EXPECT_TRUE(device->open());
		simulated->clearReceived();
		return device;
	}

	// Opened and online.
	std::shared_ptr<TestModel> onlineDevice(TestModelOptions options = {}, DriverFactory factory = {}) {
		auto device = openDevice(std::move(options), std::move(factory));
		EXPECT_TRUE(device->goOnline());
		simulated->clearReceived();
		return device;
	}

	// The error the last call on this thread raised; errors of a caller's
	// own thread are not listed.
	static APIEvent::Type lastError() { return EventManager::GetInstance().getLastError().getType(); }

	static size_t events(APIEvent::Type type) {
		return EventManager::GetInstance().count(EventFilter(type, APIEvent::Severity::Any));
	}

	static bool eventually(const std::function<bool()>& done,
	                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
		const auto deadline = std::chrono::steady_clock::now() + limit;
		while (!done()) {
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		return true;
	}

	std::string serial = "SD0001";
	std::shared_ptr<sim::SimulatedDevice> simulated = std::make_shared<sim::SimulatedDevice>();
};

} // namespace velnor::test
