/*
 * Lets a test describe the device it wants in a struct of capabilities, which the model's
 * overridden getters read at each call. The fixture's make builds the model on a simulated device,
 * and open also opens it and clears the messages and events that opening caused, so that sent and
 * noEvents report only what came afterwards.
 */
#pragma once

// A test model whose input/output lines and services the test chooses, opened
// against a simulated device that answers the service requests.

#include "test/doubles/simservices.h"
#include "test/velnor/device/testmodel.h"

#include "velnor/api/eventmanager.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace velnor::test {

// The defaults describe a device with none of these features, so a test names just the ones it
// needs.
struct ServicesCapabilities {
	size_t ethernetActivationLines = 0;
	size_t usbHostPowerLines = 0;
	bool backupPower = false;
	std::vector<MiscIOPin> misc;
	std::vector<MiscIOPin> emisc;
	bool tc10 = false;
	bool gptp = false;
	bool phyRegisters = false;
};

class ServicesModel : public TestModel {
public:
	using TestModel::TestModel;

	size_t getEthernetActivationLineCount() const override { return capabilities.ethernetActivationLines; }
	size_t getUSBHostPowerCount() const override { return capabilities.usbHostPowerLines; }
	bool getBackupPowerSupported() const override { return capabilities.backupPower; }
	std::vector<MiscIOPin> getMiscIO() const override { return capabilities.misc; }
	std::vector<MiscIOPin> getEMiscIO() const override { return capabilities.emisc; }
	bool supportsTC10() const override { return capabilities.tc10; }
	bool supportsGPTP() const override { return capabilities.gptp; }
	bool getEthPhyRegControlSupported() const override { return capabilities.phyRegisters; }

	ServicesCapabilities capabilities;
};

class ServicesTest : public ::testing::Test {
protected:
	void SetUp() override { EventManager::ResetInstance(); }

	std::shared_ptr<ServicesModel> make(ServicesCapabilities capabilities = {}) {
		auto device = std::make_shared<ServicesModel>(teskdevice_t(makeFoundDevice("SD0001"), DeviceType::ArvexKIRO3),
		                                              simulatedDriverFactory(simulated));
		// Set after construction: while the TestModel constructor assembles the device, virtual
		// calls do not reach the getters of ServicesModel, so these values play no part in the
		// assembly.
		device->capabilities = std::move(capabilities);
		return device;
	}
	std::shared_ptr<ServicesModel> open(ServicesCapabilities capabilities = {}) {
		auto device = make(std::move(capabilities));
		EXPECT_TRUE(device->open());
		simulated->clearReceived();
		EventManager::GetInstance().discard();
		return device;
	}

	// Errors raised on the test's thread become its last error, which this
	// takes: a second call tells whether another error came since.
	static APIEvent::Type lastError() { return EventManager::GetInstance().getLastError().getType(); }
	static bool noEvents() {
		// Reading the last error takes it, so a call that returns false still uses it up.
		return lastError() == APIEvent::Type::NoErrorFound && EventManager::GetInstance().count(EventFilter()) == 0;
	}

	std::vector<sim::HostMessage> sent(const sim::CommandKey& key) const {
		std::vector<sim::HostMessage> matching;
		for (auto& message : simulated->received()) {
			if (sim::CommandKey::For(message) == key)
				matching.push_back(message);
		}
		return matching;
	}

	std::shared_ptr<sim::SimulatedDevice> simulated = std::make_shared<sim::SimulatedDevice>();
	// Declared after simulated, because members are initialized in order of declaration and this
	// one is built from it.
	sim::SimulatedServices services{simulated};
};

} // namespace velnor::test
