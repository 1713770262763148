#include "test/velnor/device/tree/modeltesting.h"
#include "velnor/api/eventmanager.h"
#include "velnor/device/tree/models.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velnor::testing {
namespace {

// What the device held when the assembly reached a point the test can see:
// the transport's factory (called once, in the middle of assembly) and the
// transport's isEthernet (asked by the hooks that depend on the transport).
struct Snapshot {
	std::string point;
	bool reporter = false;
	bool communication = false;
	bool packetizer = false;
	bool settings = false;
	bool diskDrivers = false;
	bool networks = false;
};

Snapshot Take(const std::string& point, const Device& device) {
	return {point,
	        static_cast<bool>(device.report),
	        device.com != nullptr,
	        device.com && device.com->packetizer != nullptr,
	        device.settings != nullptr,
	        device.diskReadDriver || device.diskWriteDriver,
	        !device.supportedRXNetworks.empty() || !device.supportedTXNetworks.empty()};
}

struct Recorder {
	std::vector<Snapshot> snapshots;
	StubDriver* driver = nullptr;
	teskdevice_t* record = nullptr;
	EventReporter driverReport;

	DriverFactory factory() {
		return [this](EventReporter report, teskdevice_t& deviceRecord) {
			record = &deviceRecord;
			driverReport = report;
			snapshots.push_back(Take("driver", *deviceRecord.device));
			auto made = std::make_unique<StubDriver>(report, false);
			made->onIsEthernet = [this] { snapshots.push_back(Take("isEthernet", *record->device)); };
			driver = made.get();
			return made;
		};
	}
};

// One model for each kind of assembly arguments (settings class and disk
// drivers).
struct AssemblyRow {
	const char* name;
	ModelFactory make;
	bool nullSettings;
	// The hooks that ask the transport: the packetizer's and the settings'.
	bool asksInPacketizer;
	bool asksInSettings;
};

void PrintTo(const AssemblyRow& row, std::ostream* out) {
	*out << row.name;
}

const AssemblyRow Assemblies[] = {
    {"ArvexKIRO2", Make<ArvexKIRO2>, false, true, true},    // own settings, memory disk for both
    {"ArvexKIRO3", Make<ArvexKIRO3>, false, false, false},  // own settings, extracting reader, memory writer
    {"Brisko4_2EL", Make<Brisko4_2EL>, false, true, false}, // own settings, no disk
    {"ArvexPIM", Make<ArvexPIM>, true, false, false},       // no settings, multiplexed reader, memory writer
    {"TeskOBD2PRO", Make<TeskOBD2PRO>, true, false, false}, // no settings, no disk
    {"Lumex", Make<Lumex>, false, false, false},            // settings with masks of their own, no disk
};

class ModelAssemblyTest : public ::testing::TestWithParam<AssemblyRow> {
protected:
	void SetUp() override { EventManager::GetInstance().discard(); }
	void TearDown() override { EventManager::GetInstance().discard(); }
};

TEST_P(ModelAssemblyTest, StepsRunInOrder) {
	const AssemblyRow& row = GetParam();
	Recorder recorder;
	const auto device = row.make(recorder.factory());

	// The reporter first; the transport before the communication object, the
	// packetizer right after it, the settings next; disk drivers and
	// networks come after every hook that asks the transport.
	std::vector<std::string> points;
	for (const Snapshot& snapshot : recorder.snapshots)
		points.push_back(snapshot.point);
	std::vector<std::string> expected = {"driver"};
	if (row.asksInPacketizer)
		expected.push_back("isEthernet");
	if (row.asksInSettings)
		expected.push_back("isEthernet");
	ASSERT_EQ(points, expected);

	const Snapshot& atDriver = recorder.snapshots[0];
	EXPECT_TRUE(atDriver.reporter);
	EXPECT_FALSE(atDriver.communication || atDriver.settings || atDriver.diskDrivers || atDriver.networks);
	size_t next = 1;
	if (row.asksInPacketizer) {
		const Snapshot& inPacketizer = recorder.snapshots[next++];
		EXPECT_TRUE(inPacketizer.communication);
		EXPECT_FALSE(inPacketizer.packetizer || inPacketizer.settings || inPacketizer.diskDrivers);
	}
	if (row.asksInSettings) {
		const Snapshot& inSettings = recorder.snapshots[next++];
		EXPECT_TRUE(inSettings.packetizer && inSettings.settings);
		EXPECT_FALSE(inSettings.diskDrivers || inSettings.networks);
	}
	EXPECT_EQ(device->supportedRXNetworks.back().getNetID(), Network::NetID::ARVEX);
	EXPECT_EQ(device->supportedTXNetworks.back().getNetID(), Network::NetID::ARVEX);
	// Transport answers are taken when a packetizer is made, not earlier.
	recorder.snapshots.clear();
	device->com->packetizerFactory();
	EXPECT_EQ(recorder.snapshots.size(), row.asksInPacketizer ? 1u : 0u);
}

TEST_P(ModelAssemblyTest, OwnershipAfterAssembly) {
	const AssemblyRow& row = GetParam();
	Recorder recorder;
	auto device = row.make(recorder.factory());

	// The transport keeps the device's own record, and the pipeline owns it.
	EXPECT_EQ(recorder.record, &device->deviceRecord);
	EXPECT_EQ(device->deviceRecord.device, device.get());
	EXPECT_EQ(device->com->driver.get(), recorder.driver);
	ASSERT_TRUE(device->com->packetizer);
	const auto first = device->com->packetizerFactory();
	const auto second = device->com->packetizerFactory();
	EXPECT_NE(first.get(), second.get());
	EXPECT_NE(first.get(), device->com->packetizer.get());

	if (row.nullSettings) {
		EXPECT_EQ(device->settings->com, nullptr);
		EXPECT_EQ(device->com.use_count(), 1);
	} else {
		EXPECT_EQ(device->settings->com, device->com);
		EXPECT_EQ(device->com.use_count(), 2);
	}

	// Every copy of the reporter names this device, the settings' included.
	const std::string serial = "TEST01";
	device->settings->report(APIEvent::Type::SettingsReadError, APIEvent::Severity::Warning);
	device->com->report(APIEvent::Type::Timeout, APIEvent::Severity::Warning);
	recorder.driverReport(APIEvent::Type::FailedToRead, APIEvent::Severity::Warning);
	std::vector<APIEvent> events;
	EventManager::GetInstance().get(events, 0, EventFilter(serial));
	ASSERT_EQ(events.size(), 3u);
	for (const APIEvent& event : events)
		EXPECT_EQ(event.getSerial(), serial);

	// The device is the last owner of the pipeline and the settings.
	const std::weak_ptr<Communication> com = device->com;
	const std::weak_ptr<IDeviceSettings> settings = device->settings;
	device.reset();
	EXPECT_TRUE(com.expired());
	EXPECT_TRUE(settings.expired());
}

INSTANTIATE_TEST_SUITE_P(OneOfEachKind, ModelAssemblyTest, ::testing::ValuesIn(Assemblies),
                         [](const ::testing::TestParamInfo<AssemblyRow>& info) { return info.param.name; });

} // namespace
} // namespace velnor::testing
