/*
 * Builds a `TestModel` on a simulated device and checks it without opening it: the order in which
 * its hooks run, which parts exist, how they are wired together and what a new device answers.
 * `make` passes one log to both the model and the driver factory, so their entries form a single
 * sequence, and the factory also keeps the address of the record it was given. The
 * `IdentityRecordTest` cases need no device and check the bytes and layout of `teskdevice_t`
 * alone.
 */
#include "test/velnor/device/testmodel.h"
#include "velnor/api/eventmanager.h"

#include <gtest/gtest.h>

namespace velnor::test {
namespace {

class DeviceAssemblyTest : public ::testing::Test {
protected:
	// Events are kept in one shared instance, so a test that counts them needs it emptied first.
	void SetUp() override { EventManager::ResetInstance(); }

	std::shared_ptr<sim::SimulatedDevice> simulated = std::make_shared<sim::SimulatedDevice>();

	std::shared_ptr<TestModel> make(TestModelOptions options = {}, std::vector<std::string>* log = nullptr,
	                                const std::string& serial = "SD0001") {
		// The factory runs while the model is being built. `log` is only borrowed, and hooks can
		// write to it later, for instance when another packetizer is made, so it has to outlive
		// the device.
		DriverFactory factory = [this, log](EventReporter report, teskdevice_t& record) {
			if (log)
				log->push_back("makeDriver");
			recordSeen = &record;
			return std::make_unique<sim::SimulatedDriver>(report, simulated);
		};
		return std::make_shared<TestModel>(teskdevice_t(makeFoundDevice(serial), DeviceType::ArvexKIRO3), factory,
		                                   std::move(options), log);
	}

	// Points into the device that was built last and is valid only as long as that device.
	teskdevice_t* recordSeen = nullptr;
};

TEST_F(DeviceAssemblyTest, HooksRunInTheirFixedOrder) {
	std::vector<std::string> log;
	auto device = make({}, &log);
	const std::vector<std::string> expected = {
	    "makeEventHandler",
	    "makeEncoder",
	    "setupEncoder",
	    "makeDecoder",
	    "setupDecoder",
	    "makeDriver",
	    "makeCommunication",
	    "setupCommunication",
	    "makePacketizer",
	    "setupPacketizer",
	    "settings",
	    "setupSettings",
	    "diskReadDriver",
	    "diskWriteDriver",
	    "setupSupportedRXNetworks",
	    "setupSupportedTXNetworks",
	    "setupExtensions",
	};
	// The whole list is compared, so a hook that is missing, added, repeated or moved fails the
	// test.
	EXPECT_EQ(log, expected);
}

TEST_F(DeviceAssemblyTest, BuildsEveryPartClosed) {
	auto device = make();
	ASSERT_TRUE(device->com);
	EXPECT_TRUE(device->com->packetizer);
	EXPECT_TRUE(device->com->encoder);
	EXPECT_TRUE(device->com->decoder);
	EXPECT_TRUE(device->com->driver);
	EXPECT_FALSE(device->isOpen());
	EXPECT_FALSE(device->isOnline());
	ASSERT_TRUE(device->settings);
	EXPECT_EQ(device->settings->com, device->com);
	EXPECT_EQ(device->settings->structSize, 16u);
	EXPECT_TRUE(dynamic_cast<TestReadDriver*>(device->diskReadDriver.get()));
	EXPECT_TRUE(dynamic_cast<TestWriteDriver*>(device->diskWriteDriver.get()));
	EXPECT_NE(static_cast<void*>(device->diskReadDriver.get()), static_cast<void*>(device->diskWriteDriver.get()));
	EXPECT_FALSE(device->heartbeatThread.joinable());
	EXPECT_EQ(device->getTimestampResolution(), 25);
	// Nothing was sent while the device was built.
	EXPECT_TRUE(simulated->received().empty());
}

TEST_F(DeviceAssemblyTest, RecordPointsAtItsDeviceAndIsHandedToTheDriverInPlace) {
	auto device = make();
	EXPECT_EQ(device->deviceRecord.device, device.get());
	// `make` passes in a temporary record that is gone once the device is built. The factory
	// therefore has to see the device's own copy, or a pointer kept by a driver would dangle.
	EXPECT_EQ(recordSeen, &device->deviceRecord);
	EXPECT_EQ(device->deviceRecord.handle, 7);
	EXPECT_EQ(device->deviceRecord.type, uint32_t(DeviceType::ArvexKIRO3));
}

TEST_F(DeviceAssemblyTest, NetIDZeroEndsBothNetworkLists) {
	struct Case {
		const char* name;
		std::vector<Network> rx;
		std::vector<Network> tx;
	};
	const std::vector<Case> cases = {
	    {"no networks", {}, {}},
	    {"receive only", {Network::NetID::DWCAN_01, Network::NetID::LIN_01}, {}},
	    {"both", {Network::NetID::DWCAN_01, Network::NetID::ETHERNET_01}, {Network::NetID::DWCAN_01}},
	    // A model that lists NetID 0 itself still gets one more at the end.
	    {"NetID 0 listed", {Network::NetID::ARVEX}, {Network::NetID::ARVEX}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		TestModelOptions options;
		options.rxNetworks = c.rx;
		options.txNetworks = c.tx;
		auto device = make(options);
		// One entry more than listed: two receive networks give three entries, an empty list gives
		// one, and a list that already holds NetID 0 gives two.
		ASSERT_EQ(device->supportedRXNetworks.size(), c.rx.size() + 1);
		ASSERT_EQ(device->supportedTXNetworks.size(), c.tx.size() + 1);
		for (size_t i = 0; i < c.rx.size(); i++)
			EXPECT_EQ(device->supportedRXNetworks[i].getNetID(), c.rx[i].getNetID());
		for (size_t i = 0; i < c.tx.size(); i++)
			EXPECT_EQ(device->supportedTXNetworks[i].getNetID(), c.tx[i].getNetID());
		EXPECT_EQ(device->supportedRXNetworks.back().getNetID(), Network::NetID::ARVEX);
		EXPECT_EQ(device->supportedTXNetworks.back().getNetID(), Network::NetID::ARVEX);
	}
}

TEST_F(DeviceAssemblyTest, EachPacketizerFactoryCallGivesANewConfiguredPacketizer) {
	TestModelOptions options;
	options.skipChecksum = true;
	std::vector<std::string> log;
	auto device = make(options, &log);
	// Drops what construction logged, so that only the two factory calls are left to compare.
	log.clear();

	auto first = device->packetizerFactory()();
	auto second = device->packetizerFactory()();
	ASSERT_TRUE(first);
	ASSERT_TRUE(second);
	// Both packetizers are still alive here, so different addresses do mean different objects.
	EXPECT_NE(first.get(), second.get());
	EXPECT_NE(first.get(), device->com->packetizer.get());
	for (const auto* packetizer : {first.get(), second.get(), device->com->packetizer.get()}) {
		EXPECT_TRUE(packetizer->skipChecksum);
		EXPECT_TRUE(packetizer->padToEven);
	}
	EXPECT_EQ(log,
	          (std::vector<std::string>{"makePacketizer", "setupPacketizer", "makePacketizer", "setupPacketizer"}));
}

TEST_F(DeviceAssemblyTest, DefaultPartsKeepTheirDefaultOptions) {
	auto device = make();
	EXPECT_FALSE(device->com->packetizer->skipChecksum);
	EXPECT_TRUE(device->com->packetizer->padToEven);
	EXPECT_FALSE(device->com->encoder->allowCANFD);
	EXPECT_FALSE(device->com->encoder->allowPhyRegisters);
	EXPECT_EQ(device->com->decoder->timestampMultiplier, 25);
}

TEST_F(DeviceAssemblyTest, InitialStateAndBaseAnswers) {
	auto device = make();
	EXPECT_FALSE(device->supportsComponentVersions());
	device->componentVersions.push_back({});
	// The answer follows the list itself: one entry, even a default one, is enough.
	EXPECT_TRUE(device->supportsComponentVersions());

	// The second device lives only for this line. Equal addresses mean that devices share one list
	// and do not hold a copy each.
	EXPECT_EQ(&device->getChipInfo(), &make()->getChipInfo());
	EXPECT_TRUE(device->getChipInfo().empty());
	const auto pipeline = device->getBootloader();
	EXPECT_TRUE(pipeline.phases.empty());
	EXPECT_TRUE(pipeline.settings.empty());

	EXPECT_EQ(device->ledState, Device::LEDStateOffline);
	EXPECT_EQ(device->pollingMessageLimit, 20000u);
	EXPECT_FALSE(device->networkMutexCapable);
	EXPECT_EQ(device->internalCallbackId, 0);
	EXPECT_EQ(device->pollingCallbackId, 0);
	EXPECT_FALSE(device->getLatestResetStatus());
	EXPECT_TRUE(device->isOnlineSupported());
	EXPECT_TRUE(device->currentDriverSupportsDFU());
	EXPECT_TRUE(device->supportsSwVersionValidate());
	EXPECT_FALSE(device->supportsLiveData());
	EXPECT_FALSE(device->getExtension("FlexRay"));
}

TEST_F(DeviceAssemblyTest, EventsOfTheReporterCarryTheDevice) {
	auto device = make();
	device->report(APIEvent::Type::NotSupported, APIEvent::Severity::Warning);
	std::vector<APIEvent> events;
	EventManager::GetInstance().get(events);
	ASSERT_EQ(events.size(), 1u);
	EXPECT_EQ(events[0].getDevice(), device.get());
	EXPECT_EQ(events[0].getSerial(), "SD0001");
	// The description is the type's name followed by the serial.
	EXPECT_EQ(events[0].getDeviceDescription(), "Arvex KIRO 3 SD0001");
}

TEST(IdentityRecordTest, DefaultIsAllZero) {
	teskdevice_t record;
	const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
	// Goes through sizeof(record) and not field by field, so any padding bytes are checked too.
	for (size_t i = 0; i < sizeof(record); i++)
		EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(IdentityRecordTest, CopiesAllSevenSerialBytesAsTheyStand) {
	FoundDevice found{};
	found.handle = -3;
	// Five characters, the NUL, and a stray byte after it.
	std::memcpy(found.serial, "A1B2C\0Z", 7);
	teskdevice_t record(found, DeviceType::ZelkA2B);
	// The record names no device yet; that is filled in once a device has taken the record over.
	EXPECT_EQ(record.device, nullptr);
	EXPECT_EQ(record.handle, -3);
	EXPECT_EQ(record.type, uint32_t(DeviceType::ZelkA2B));
	// A string compare would stop at the NUL in the sixth place and miss the Z.
	EXPECT_EQ(std::memcmp(record.serial, "A1B2C\0Z", 7), 0);
}

TEST(IdentityRecordTest, FieldsFollowEachOtherWithoutGaps) {
	EXPECT_EQ(offsetof(teskdevice_t, device), 0u);
	// Takes a pointer of 8 bytes; handle and type with 4 bytes each then bring the serial to 8 + 4
	// + 4 = 16.
	EXPECT_EQ(offsetof(teskdevice_t, handle), 8u);
	EXPECT_EQ(offsetof(teskdevice_t, type), 12u);
	EXPECT_EQ(offsetof(teskdevice_t, serial), 16u);
}

} // namespace
} // namespace velnor::test
