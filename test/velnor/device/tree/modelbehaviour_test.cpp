/*
 * Checks what single models do differently from one another: product names, pins, status records,
 * going online, and the chip versions and flashing steps they derive from what the device reports.
 * Name and pin tests use a stub driver and never open the device. The other tests set the profile
 * of a simulated device, open the model against it and compare the model's answers with the
 * commands that the device received. Opening sends traffic of its own, so the received commands
 * are cleared afterwards unless that traffic is what the test is about.
 */
#include "test/doubles/simulateddevice.h"
#include "test/doubles/simulateddriver.h"
#include "test/velnor/device/tree/modeltesting.h"
#include "velnor/api/eventmanager.h"
#include "velnor/device/tree/models.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velnor::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using sim::CommandKey;

// Builds a model of the given type without opening it. Being a template, it gives the table below
// one plain function per model, all with the same signature.
template <typename Model>
std::shared_ptr<Device> Named(const std::string& serial) {
	return std::make_shared<Model>(RecordFor(serial, Model::Type), StubDriverFactory(false));
}

// The partner letters differ by model: B belongs to a partner on the Brisko 4-2 but not on the
// KIRO 2. An empty serial has no last character and must fall back to the generic name.
TEST(ModelProductNames, PartnerBrandsByTheLastSerialCharacter) {
	struct Case {
		std::string serial;
		std::function<std::shared_ptr<Device>(const std::string&)> make;
		std::string name;
	};
	const std::vector<Case> cases = {
	    {"K2000A", Named<ArvexKIRO2>, "Halvard HT-41"},
	    {"K2000B", Named<ArvexKIRO2>, "Arvex KIRO 2"},
	    {"B2000A", Named<Brisko4_2>, "Halvard HT-22"},
	    {"B2000B", Named<Brisko4_2>, "Halvard HT-22"},
	    {"B2000C", Named<Brisko4_2>, "Brisko 4-2"},
	    {"BE000A", Named<Brisko4_2EL>, "Halvard HT-24E-D26"},
	    {"BE000B", Named<Brisko4_2EL>, "Halvard HT-24E-MUL"},
	    {"BE000C", Named<Brisko4_2EL>, "Halvard HT-24E-OBD"},
	    {"BE000D", Named<Brisko4_2EL>, "Brisko 4-2EL"},
	    {"B4000A", Named<Brisko4_4>, "Halvard HT-44-D26"},
	    {"B4000B", Named<Brisko4_4>, "Halvard HT-44-DB9"},
	    {"B4000C", Named<Brisko4_4>, "Halvard HT-44-OBD"},
	    {"B4000D", Named<Brisko4_4>, "Brisko 4-4"},
	    // Compared exactly: a lower-case letter is no partner's.
	    {"B4000a", Named<Brisko4_4>, "Brisko 4-4"},
	    {"W2000A", Named<ZelkSelk2>, "Halvard HR-5"},
	    {"W2000B", Named<ZelkSelk2>, "Halvard HR-5"},
	    {"W2000C", Named<ZelkSelk2>, "Halvard HR-5-CLK"},
	    {"WZ000C", Named<ZelkSelk2ZL>, "Halvard HR-5-CLK"},
	    {"WZ000D", Named<ZelkSelk2ZL>, "Halvard HR-5-CLK"},
	    {"WZ000E", Named<ZelkSelk2ZL>, "Zelk-Selk 2"},
	    {"WX000A", Named<ZelkSelkmax>, "Halvard HR-5T"},
	    {"WX000B", Named<ZelkSelkmax>, "Zelk-Selkmax"},
	    {"", Named<ZelkSelkmax>, "Zelk-Selkmax"},
	    {"LR000A", Named<ZelkLirr>, "Zelk-Lirr"},
	    {"LR0300", Named<ZelkLirr2>, "Zelk-Lirr 2"},
	    // A model without partners keeps its generic name whatever the serial.
	    {"K3000A", Named<ArvexKIRO3>, "Arvex KIRO 3"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.serial);
		const auto device = c.make(c.serial);
		EXPECT_EQ(device->getProductName(), c.name);
		// The separating space is always expected, so the device with the empty serial is
		// described by its name and a trailing space.
		EXPECT_EQ(device->describe(), c.name + " " + c.serial);
	}
}

TEST(ModelMiscPins, OnlyTheKIRO2ListsPins) {
	// Both lists are checked for their size with ASSERT before they are indexed. The MISC pins are
	// numbered 5 and 6 and have no analog input, while the EMISC pins are numbered 1 and 2 and
	// have one.
	const auto kiro2 = Named<ArvexKIRO2>("K20001");
	ASSERT_EQ(kiro2->getMiscIO().size(), 2u);
	for (const auto& [pin, number] : {std::pair{kiro2->getMiscIO()[0], 5u}, std::pair{kiro2->getMiscIO()[1], 6u}}) {
		EXPECT_EQ(pin.number, number);
		EXPECT_TRUE(pin.supportsDigitalIn && pin.supportsDigitalOut);
		EXPECT_FALSE(pin.supportsAnalogIn);
	}
	ASSERT_EQ(kiro2->getEMiscIO().size(), 2u);
	for (const auto& [pin, number] : {std::pair{kiro2->getEMiscIO()[0], 1u}, std::pair{kiro2->getEMiscIO()[1], 2u}}) {
		EXPECT_EQ(pin.number, number);
		EXPECT_TRUE(pin.supportsDigitalIn && pin.supportsDigitalOut && pin.supportsAnalogIn);
	}
	EXPECT_TRUE(Named<ArvexKIRO3>("K30001")->getMiscIO().empty());
	EXPECT_TRUE(Named<ArvexPIM>("400001")->getEMiscIO().empty());
}

// Opened against a simulated device, each model as the finder builds it.
class ModelBehaviourTest : public ::testing::Test {
protected:
	// Starts each test without the events of the one before, which lastError could otherwise
	// return.
	void SetUp() override { EventManager::ResetInstance(); }

	// Sets the simulated device up for the serial and builds the model, but leaves opening to the
	// caller. A test passes its own factory when it needs a special driver or a pointer to it, and
	// otherwise the model gets a SimulatedDriver.
	template <typename Model>
	std::shared_ptr<Model> make(const std::string& serial, DriverFactory factory = {}) {
		// A record-stream model gets a device of its own: what a plain link
		// left half-sent must not be read inside its records.
		if (sim::SpeaksChannelRecords(serial))
			simulated = std::make_shared<sim::SimulatedDevice>();
		simulated->updateProfile([&](sim::DeviceProfile& profile) {
			profile.serial = serial;
			// Models that skip the checksum on receive send none.
			profile.verifyChecksum = false;
			profile.channelRecords = sim::SpeaksChannelRecords(serial);
		});
		if (!factory)
			factory = [this](EventReporter report, teskdevice_t&) {
				// The member is read when the driver is made, not when the lambda is written, so
				// the model gets the device that a record-stream serial may just have put in
				// place.
				return std::make_unique<sim::SimulatedDriver>(report, simulated);
			};
		return std::make_shared<Model>(RecordFor(serial, Model::Type), factory);
	}
	// Builds and opens a model, then forgets what opening sent. Counts in a test therefore begin
	// at zero, and a test that examines the opening itself must call make instead.
	template <typename Model>
	std::shared_ptr<Model> open(const std::string& serial) {
		auto device = make<Model>(serial);
		EXPECT_TRUE(device->open());
		simulated->clearReceived();
		return device;
	}

	static APIEvent::Type lastError() { return EventManager::GetInstance().getLastError().getType(); }

	std::shared_ptr<sim::SimulatedDevice> simulated = std::make_shared<sim::SimulatedDevice>();
};

// The record on NetID DEVICE_STATUS, as each model reads it.
TEST_F(ModelBehaviourTest, StatusRecordsReachTheIOGetters) {
	struct Case {
		std::string name;
		std::function<std::shared_ptr<Device>()> open;
		Bytes record;
		// An empty optional means that the model must leave the value unset, either because the
		// record is too short or because the model does not report it.
		std::optional<bool> ethernet;
		std::optional<bool> usbHostPower = std::nullopt;
		std::optional<bool> backupEnabled = std::nullopt;
		std::optional<bool> backupGood = std::nullopt;
	};
	// A record one byte short must change nothing: nine bytes against ten for the KIRO 2 and the
	// PIM, one against two for the Brisko 4-2EL, three against four for the Dorvo. For the models
	// with four bytes the last one decides, so {1, 1, 1, 0} reads as off on the Tolvan 2.
	const std::vector<Case> cases = {
	    {"KIRO2",
	     [&] { return open<ArvexKIRO2>("K20001"); },
	     {1, 0, 7, 0x10, 0, 0, 0, 0, 0, 0},
	     true,
	     true,
	     false,
	     true},
	    {"KIRO2NineBytes", [&] { return open<ArvexKIRO2>("K20001"); }, Bytes(9, 1), std::nullopt},
	    {"PIM", [&] { return open<ArvexPIM>("400001"); }, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
	    {"PIMNineBytes", [&] { return open<ArvexPIM>("400001"); }, Bytes(9, 1), std::nullopt},
	    {"Brisko4_2EL", [&] { return open<Brisko4_2EL>("BE0001"); }, {2, 0}, true},
	    {"Brisko4_2ELOneByte", [&] { return open<Brisko4_2EL>("BE0001"); }, {2}, std::nullopt},
	    {"Tolvan", [&] { return open<ZelkTolvan>("TV0001"); }, {0, 0, 0, 0x10}, true},
	    {"Tolvan2Off", [&] { return open<ZelkTolvan2>("T20001"); }, {1, 1, 1, 0}, false},
	    {"Mirra", [&] { return open<ZelkMirra>("MI0001"); }, {0, 0, 0, 1}, true},
	    {"Mirra2", [&] { return open<ZelkMirra2>("MJ0001"); }, {0, 0, 0, 1}, true},
	    {"Dorvo", [&] { return open<ZelkDorvo>("DR0001"); }, {0, 0, 0, 1}, true},
	    {"DorvoThreeBytes", [&] { return open<ZelkDorvo>("DR0001"); }, {1, 1, 1}, std::nullopt},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto device = c.open();
		ASSERT_TRUE(simulated->sendToHost(sim::netid::DeviceStatus, c.record));
		// Followed by a reply that the device waits for, so the record has
		// been handled once it returns.
		ASSERT_TRUE(device->getHardwareInfo(1000ms));
		// The test reads the fields directly, so it takes the mutex that goes with them. The lock
		// ends with each pass, before the next device is opened.
		std::lock_guard<std::mutex> lock(device->ioMutex);
		EXPECT_EQ(device->ioEthernetActivation, c.ethernet);
		EXPECT_EQ(device->ioUSBHostPower, c.usbHostPower);
		EXPECT_EQ(device->ioBackupPowerEnabled, c.backupEnabled);
		EXPECT_EQ(device->ioBackupPowerGood, c.backupGood);
	}
	// The same record as in the first row, now read through the public getter. Backup power good
	// and enabled differ in it, so swapping the two would be noticed.
	auto kiro2 = open<ArvexKIRO2>("K20001");
	ASSERT_TRUE(simulated->sendToHost(sim::netid::DeviceStatus, {1, 0, 7, 0x10, 0, 0, 0, 0, 0, 0}));
	ASSERT_TRUE(kiro2->getHardwareInfo(1000ms));
	EXPECT_EQ(kiro2->getDigitalIO(IO::BackupPowerGood, 1), true);
	EXPECT_EQ(kiro2->getDigitalIO(IO::BackupPowerEnabled, 1), false);
	EXPECT_EQ(kiro2->getDigitalIO(IO::EthernetActivation, 1), true);
	EXPECT_EQ(kiro2->getDigitalIO(IO::USBHostPower, 1), true);
}

TEST_F(ModelBehaviourTest, LumexNeitherGoesOnlineNorOffline) {
	auto lumex = open<Lumex>("LX0001");
	EXPECT_FALSE(lumex->goOnline());
	EXPECT_EQ(lastError(), APIEvent::Type::OnlineNotSupported);
	EXPECT_FALSE(lumex->isOnline());
	EXPECT_FALSE(lumex->goOffline());
	EXPECT_EQ(lastError(), APIEvent::Type::OnlineNotSupported);
	// Gives a command that was sent after all some time to arrive before the zero counts are
	// taken.
	std::this_thread::sleep_for(50ms);
	EXPECT_EQ(simulated->count(CommandKey::Of(sim::command::EnableNetworkCommunication)), 0u);
	EXPECT_EQ(simulated->count(CommandKey::Of(sim::command::UpdateLEDState)), 0u);
}

// A transport whose daemon keeps the networks enabled for another client.
class SharedDriver : public sim::SimulatedDriver {
public:
	using SimulatedDriver::SimulatedDriver;
	// Records what the device asked for and clears sendMessage, which tells the caller not to send
	// the enable command itself. Returning true reports success, so the device still counts as
	// online.
	bool enableCommunication(bool enable, bool& sendMessage) override {
		enables.push_back(enable);
		sendMessage = false;
		return true;
	}
	std::vector<bool> enables;
};

TEST_F(ModelBehaviourTest, ZelkSelk2GoesOnlineWithOneCommandAndNoKeepAlive) {
	auto selk2 = open<ZelkSelk2>("W20001");
	// Going online sends an LED update, but on this model the update must carry the state that was
	// there before. The old value is kept to compare with both the simulated device and the model.
	const uint8_t ledBefore = selk2->ledState;
	ASSERT_TRUE(selk2->goOnline());
	EXPECT_TRUE(selk2->isOnline());
	ASSERT_TRUE(simulated->waitForCount(CommandKey::Of(sim::command::UpdateLEDState), 1, 1s));
	const auto enable = simulated->waitFor(CommandKey::Of(sim::command::EnableNetworkCommunication), 1s);
	ASSERT_TRUE(enable);
	EXPECT_EQ(enable->payload, Bytes{1});
	EXPECT_EQ(simulated->state().ledState, ledBefore);
	EXPECT_EQ(selk2->ledState, ledBefore);
	// Stays online for a while, so that a periodic keep-alive or status request would have time to
	// show up in the counts below.
	std::this_thread::sleep_for(1500ms);
	EXPECT_EQ(simulated->state().keepAlives, 0u);
	EXPECT_EQ(simulated->count(CommandKey::Of(sim::command::RequestStatusUpdate)), 0u);
	ASSERT_TRUE(selk2->goOffline());
	EXPECT_FALSE(selk2->isOnline());
}

// Online and offline count this client at the daemon alike, so another
// client going offline does not switch this one's networks off.
TEST_F(ModelBehaviourTest, ZelkSelk2OnlineCountsItsClientAtTheDaemon) {
	SharedDriver* driver = nullptr;
	// The driver is owned by the device once it is returned. The raw pointer kept here is valid
	// only as long as selk2 lives.
	auto selk2 = make<ZelkSelk2ZL>("WZ0001", [&](EventReporter report, teskdevice_t&) {
		auto made = std::make_unique<SharedDriver>(report, simulated);
		driver = made.get();
		return made;
	});
	ASSERT_TRUE(selk2->open());
	simulated->clearReceived();
	// Open has switched the networks off already.
	driver->enables.clear();
	ASSERT_TRUE(selk2->goOnline());
	EXPECT_TRUE(selk2->isOnline());
	ASSERT_TRUE(selk2->goOffline());
	// One enable and one disable reach the driver, so this client's count at the daemon returns to
	// where it was.
	EXPECT_EQ(driver->enables, (std::vector<bool>{true, false}));
	std::this_thread::sleep_for(50ms);
	// Since the driver cleared sendMessage both times, no enable command may reach the device
	// itself.
	EXPECT_EQ(simulated->count(CommandKey::Of(sim::command::EnableNetworkCommunication)), 0u);
}

TEST_F(ModelBehaviourTest, KIROWritesOneUnframedByteAfterOpen) {
	// Must come before opening, because the byte is sent during open. It lets the simulated parser
	// take one 0x41 outside a frame, and the stray byte count below confirms that nothing else was
	// loose.
	simulated->acceptUnframed(0x41, 1);
	// Uses make and not the open helper, which would clear the received byte before the test could
	// look at it.
	auto kiro = make<ArvexKIRO>("50001");
	ASSERT_TRUE(kiro->open());
	const auto received = simulated->received();
	ASSERT_FALSE(received.empty());
	EXPECT_EQ(received[0].kind, sim::HostMessage::Kind::Unframed);
	EXPECT_EQ(received[0].wire, Bytes{0x41});
	EXPECT_EQ(simulated->count(CommandKey::Unframed(0x41)), 1u);
	EXPECT_EQ(simulated->parserStats().strayBytes, 0u);

	// Nobody else sends it.
	simulated->clearReceived();
	auto kiro3 = make<ArvexKIRO3>("K30001");
	ASSERT_TRUE(kiro3->open());
	EXPECT_EQ(simulated->count(CommandKey::Unframed(0x41)), 0u);
}

TEST_F(ModelBehaviourTest, KIRO2VariantComesFromTheHardwareRevision) {
	struct Case {
		uint8_t major;
		uint8_t minor;
		int32_t variant;
		bool validates;
	};
	// The three revisions lie around two limits: 4.2 is variant 0 and cannot validate, 4.3 is
	// still variant 0 but can, and 5.0 is variant 1.
	for (const Case& c : {Case{4, 2, 0, false}, Case{4, 3, 0, true}, Case{5, 0, 1, true}}) {
		SCOPED_TRACE(::testing::Message() << int(c.major) << "." << int(c.minor));
		simulated->updateProfile([&](sim::DeviceProfile& profile) {
			profile.hardwareInfo.revisionMajor = c.major;
			profile.hardwareInfo.revisionMinor = c.minor;
		});
		auto kiro2 = open<ArvexKIRO2>("K20001");
		// Before the first report the variant is not settled. The model then answers with the
		// ordinary core chip and without validation, even if the device turns out to be revision
		// 5.0.
		EXPECT_FALSE(kiro2->supportsSwVersionValidate());
		EXPECT_EQ(kiro2->getChipInfo()[2].id, ChipID::ArvexKIRO2_Core);
		kiro2->getChipVersions(false);
		EXPECT_EQ(kiro2->hardwareVariant.load(), c.variant);
		EXPECT_EQ(kiro2->supportsSwVersionValidate(), c.validates);
		EXPECT_EQ(kiro2->getChipInfo()[2].id, c.variant == 1 ? ChipID::ArvexKIRO2_Core_SG4 : ChipID::ArvexKIRO2_Core);
		// Settled once: no second request.
		simulated->clearReceived();
		// The second report must reuse the revision. A new request would be counted below, since
		// the log was just cleared.
		kiro2->getChipVersions(false);
		EXPECT_EQ(simulated->count(CommandKey::Of(sim::command::GetHardwareInfo)), 0u);
	}
}

// Chip tables are asked for from any thread while a report settles the
// variant (a data race that ThreadSanitizer reports if the variant is not
// atomic).
TEST_F(ModelBehaviourTest, KIRO2VariantCanBeReadWhileItIsSettled) {
	simulated->updateProfile([](sim::DeviceProfile& profile) { profile.hardwareInfo.revisionMajor = 5; });
	auto kiro2 = open<ArvexKIRO2>("K20001");
	std::atomic<bool> done{false};
	// Reads in a tight loop until told to stop, so the reads overlap the moment when the variant
	// changes. The table has three entries in either variant, which makes the expectation hold
	// whichever one the reader sees.
	std::thread reader([&] {
		while (!done)
			EXPECT_EQ(kiro2->getChipInfo().size(), 3u);
	});
	kiro2->getChipVersions(false);
	done = true;
	// The thread uses kiro2 and done by reference, so it must end before they go out of scope.
	reader.join();
	EXPECT_EQ(kiro2->getChipInfo()[2].id, ChipID::ArvexKIRO2_Core_SG4);
}

TEST_F(ModelBehaviourTest, KIRO2VariantStaysOpenWithoutAnAnswer) {
	auto kiro2 = open<ArvexKIRO2>("K20001");
	// Silenced after opening, so that only the request made by the report goes unanswered.
	simulated->setBehaviour(CommandKey::Of(sim::command::GetHardwareInfo), sim::Behaviour::Silent());
	kiro2->getChipVersions(false);
	// The revisions in the test above settle on 0 or 1. A value of 2 here means that the variant
	// is still open, so a later report may ask again.
	EXPECT_EQ(kiro2->hardwareVariant.load(), 2);
	EXPECT_FALSE(kiro2->hardwareRevision);
	EXPECT_EQ(kiro2->getBootloader().phases.size(), 5u) << "no core phase";
	// The component versions are asked for whatever the caller said.
	EXPECT_EQ(simulated->count(CommandKey::Extended(sim::extended::GetComponentVersions)), 1u);
}

TEST_F(ModelBehaviourTest, TolvanReportsFromItsApplicationVersions) {
	struct Case {
		std::vector<std::optional<sim::AppVersion>> secondary;
		std::vector<VersionReport> expected;
	};
	// The secondary versions are entries 1 and 2. With fewer than two of them, the ZCHIP takes the
	// main version and the USB ZCHIP is not reported. With two, entry 1 gives the ZCHIP and entry
	// 2 the USB ZCHIP, and an entry without a version is left out: in the last case the ZCHIP does
	// not fall back to 3.4.
	const std::vector<Case> cases = {
	    // Main version 3.4 is entry 0.
	    {{}, {{ChipID::ZelkTolvan_ZCHIP, "ZCHIP", 3, 4}}},
	    {{sim::AppVersion{5, 6}}, {{ChipID::ZelkTolvan_ZCHIP, "ZCHIP", 3, 4}}},
	    {{sim::AppVersion{5, 6}, sim::AppVersion{7, 8}},
	     {{ChipID::ZelkTolvan_ZCHIP, "ZCHIP", 5, 6}, {ChipID::ZelkTolvan_USB_ZCHIP, "USB ZCHIP", 7, 8}}},
	    {{std::nullopt, sim::AppVersion{7, 8}}, {{ChipID::ZelkTolvan_USB_ZCHIP, "USB ZCHIP", 7, 8}}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.secondary.size());
		simulated->updateProfile([&](sim::DeviceProfile& profile) {
			profile.mainVersion = {3, 4};
			profile.secondaryVersions = c.secondary;
			// Without component versions the models have to build their reports from the
			// application versions.
			profile.componentVersions.clear();
		});
		auto tolvan = open<ZelkTolvan>("TV0001");
		EXPECT_EQ(tolvan->getChipVersions(false), c.expected);
		auto tolvan2 = open<ZelkTolvan2>("T20001");
		// The Tolvan 2 follows the same rules but has its own ID for the ZCHIP. The USB ZCHIP
		// keeps the Tolvan's ID, so only one ID is replaced.
		auto expected2 = c.expected;
		for (auto& report : expected2) {
			if (report.id == ChipID::ZelkTolvan_ZCHIP)
				report.id = ChipID::ZelkTolvan2_ZCHIP;
		}
		EXPECT_EQ(tolvan2->getChipVersions(false), expected2);
	}
}

TEST_F(ModelBehaviourTest, Tolvan2VariantFromItsMainComponent) {
	struct Case {
		uint8_t info;
		int32_t variant;
		const char* mainImage;
	};
	// The info byte selects the variant: 1 gives 1 with the CAN image, 0 gives 0 with the LIN
	// image, and the unknown value 7 gives 2, which also uses the LIN image.
	for (const Case& c : {Case{1, 1, "ZelkTolvan2_T1S_CAN_SW_bin"}, Case{0, 0, "ZelkTolvan2_T1S_LIN_SW_bin"},
	                      Case{7, 2, "ZelkTolvan2_T1S_LIN_SW_bin"}}) {
		SCOPED_TRACE(int(c.info));
		simulated->updateProfile([&](sim::DeviceProfile& profile) {
			// All three entries have the same identifier. The first is marked invalid and must be
			// skipped, so the second decides the variant. The third has info byte 0, which would
			// give the wrong variant in the first case if it were used.
			profile.componentVersions = {{.valid = false, .entryByte1 = 0, .identifier = 131, .version = 0x0100},
			                             {.valid = true, .entryByte1 = c.info, .identifier = 131, .version = 0x0203},
			                             {.valid = true, .entryByte1 = 0, .identifier = 131, .version = 0x0304}};
		});
		auto tolvan2 = open<ZelkTolvan2>("T20001");
		const auto reports = tolvan2->getChipVersions(false);
		EXPECT_EQ(tolvan2->hardwareVariant.load(), c.variant);
		EXPECT_STREQ(tolvan2->getChipInfo()[0].imageName, c.mainImage);
		// Both valid entries are reported, in the device's order. The high byte of a version is
		// the major number, so 0x0203 gives 2 and 0x0304 gives 3.
		ASSERT_EQ(reports.size(), 2u);
		EXPECT_EQ(reports[0].major, 2);
		EXPECT_EQ(reports[1].major, 3);
	}
}

// Asked to refresh, both models report the components the device has now; otherwise those it read before.
TEST_F(ModelBehaviourTest, TolvansRefreshTheirComponentsWhenAsked) {
	struct Case {
		std::string name;
		std::function<std::shared_ptr<Device>()> open;
		ChipID zchip;
	};
	const std::vector<Case> cases = {
	    {"Tolvan", [&] { return open<ZelkTolvan>("TV0001"); }, ChipID::ZelkTolvan_ZCHIP},
	    {"Tolvan2", [&] { return open<ZelkTolvan2>("T20001"); }, ChipID::ZelkTolvan2_ZCHIP},
	};
	// Replaces the component list with a single entry whose identifier is the number of the chip
	// ID. It changes only what the device will answer next, not what a model has already read.
	const auto deviceHas = [&](ChipID zchip, uint32_t version) {
		simulated->updateProfile([&](sim::DeviceProfile& profile) {
			profile.componentVersions = {{.identifier = uint32_t(zchip), .version = version}};
		});
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		deviceHas(c.zchip, 0x0203);
		auto device = c.open();
		const std::vector<VersionReport> before = {{c.zchip, "ZCHIP", 2, 3}};
		// The Tolvan 2 settles its hardware variant on its first report, asking for the components itself.
		ASSERT_EQ(device->getChipVersions(false), before);
		deviceHas(c.zchip, 0x0405);
		// The device now has 4.5, but without a refresh the model must still answer 2.3 from what
		// it read before. The order matters: after the refreshing call below, the old answer would
		// be gone.
		EXPECT_EQ(device->getChipVersions(false), before);
		EXPECT_EQ(device->getChipVersions(true), (std::vector<VersionReport>{{c.zchip, "ZCHIP", 4, 5}}));
	}
}

// The pipeline follows what the device reports, asked when it is built.
TEST_F(ModelBehaviourTest, TolvanPipelineFollowsTheComponentVersions) {
	struct Case {
		std::string name;
		std::vector<sim::ComponentVersionEntry> components;
		std::vector<ChipID> flashed;
	};
	// The high byte of a version is the major number and the low byte the minor. The first two
	// cases differ only in the ZCHIP version: at 16.0 the ZCHIP is not flashed, at 16.1 it is. In
	// the other two, the SFP chip is flashed when the device reports it alongside a USB ZCHIP of
	// 14.0.
	const std::vector<Case> cases = {
	    {"ZCHIP16.0",
	     {{.identifier = 89, .version = 0x1000}, {.identifier = 88, .version = 0x1400}},
	     {ChipID::ZelkTolvan_USB_ZCHIP}},
	    {"ZCHIP16.1",
	     {{.identifier = 89, .version = 0x1001}, {.identifier = 88, .version = 0x1400}},
	     {ChipID::ZelkTolvan_ZCHIP, ChipID::ZelkTolvan_USB_ZCHIP}},
	    {"USBZCHIP13.9", {{.identifier = 88, .version = 0x0D09}}, {ChipID::ZelkTolvan_USB_ZCHIP}},
	    {"USBZCHIP14.0",
	     {{.identifier = 88, .version = 0x0E00}, {.identifier = 124, .version = 0x0100}},
	     {ChipID::ZelkTolvan_USB_ZCHIP, ChipID::SFP_MV3244}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// Set before opening, so the pipeline sees these components whether the model reads them
		// while opening or when the pipeline is built.
		simulated->updateProfile([&](sim::DeviceProfile& profile) { profile.componentVersions = c.components; });
		auto tolvan = open<ZelkTolvan>("TV0001");
		const auto pipeline = tolvan->getBootloader();
		std::vector<ChipID> flashed;
		bool perReport = false;
		for (const auto& phase : pipeline.phases) {
			if (phase->getType() != BootloaderPhase::Type::Flash)
				continue;
			// The cast is valid because phases of any other type were skipped just above.
			const auto& flash = static_cast<const FlashPhase&>(*phase);
			flashed.push_back(flash.chip);
			// Overwritten by each flash phase, so after the loop it describes the last one.
			perReport = flash.communication == BootloaderCommunication::Four;
		}
		EXPECT_EQ(flashed, c.flashed);
		// With a single chip to flash the last phase must not use communication Four, and with two
		// it must.
		EXPECT_EQ(perReport, c.flashed.size() > 1);
	}
}

} // namespace
} // namespace velnor::testing
