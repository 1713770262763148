#pragma once

// A FlexRay model opened against a simulated device whose E-Ray controllers
// answer the host's register accesses.

#include "test/doubles/simflexray.h"
#include "test/doubles/simulateddevice.h"
#include "test/doubles/simulateddriver.h"
#include "test/velnor/device/tree/modeltesting.h"
#include "velnor/api/eventmanager.h"
#include "velnor/device/tree/arvexkiro3flexray.h"
#include "velnor/device/tree/flexray/controller.h"

#include <gtest/gtest.h>
#include <memory>

namespace velnor::testing {

class FlexRayRig : public ::testing::Test {
protected:
	void SetUp() override { EventManager::ResetInstance(); }

	std::shared_ptr<ArvexKIRO3FlexRay> openDevice() {
		auto device = std::make_shared<ArvexKIRO3FlexRay>(
		    RecordFor("KF0001", ArvexKIRO3FlexRay::Type), [this](EventReporter report, teskdevice_t&) {
			    return std::make_unique<sim::SimulatedDriver>(report, simulated);
		    });
		EXPECT_TRUE(device->open());
		simulated->clearReceived();
		return device;
	}

	// The key slot on slot 5 for sync and startup, both channels, 16 bytes.
	static std::pair<FlexRay::Cluster::Configuration, FlexRay::Controller::Configuration> KeySlotConfiguration() {
		FlexRay::Cluster::Configuration cluster;
		cluster.payloadLengthStatic = 8;
		cluster.macroPerCycle = 3636;
		cluster.networkIdleTime = 35;
		FlexRay::Controller::Configuration node;
		node.keySlotUsedForSync = true;
		node.keySlotUsedForStartup = true;
		node.keySlotId = 5;
		node.channelA = true;
		node.channelB = true;
		return {cluster, node};
	}

	static void Configure(FlexRay::Controller& controller) {
		const auto [cluster, node] = KeySlotConfiguration();
		controller.setConfiguration(cluster, node);
	}

	// Writes are not acknowledged: a read, answered after every write before
	// it, tells when the controller has seen them.
	static void Settle(FlexRay::Controller& controller) {
		EXPECT_TRUE(controller.readRegister(FlexRay::ERAYRegister::ENDN, std::chrono::milliseconds(1000)));
	}

	static sim::ControllerFaults Faults(bool silent, bool stuckBusy, std::optional<uint32_t> endianness = {}) {
		sim::ControllerFaults faults;
		faults.silent = silent;
		faults.stuckBusy = stuckBusy;
		faults.endianness = endianness;
		return faults;
	}

	static size_t events(APIEvent::Type type) {
		return EventManager::GetInstance().count(EventFilter(type, APIEvent::Severity::Any));
	}
	static APIEvent::Type lastError() { return EventManager::GetInstance().getLastError().getType(); }

	std::shared_ptr<sim::SimulatedDevice> simulated = [] {
		sim::DeviceProfile profile;
		profile.serial = "KF0001";
		return std::make_shared<sim::SimulatedDevice>(profile);
	}();
	sim::SimulatedFlexRay eray{simulated};
};

} // namespace velnor::testing
