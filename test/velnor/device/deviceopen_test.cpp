/*
 * Opens and closes a test device over a simulated link and checks the state left in the device,
 * the last error and the commands that arrived. Open disables the networks first, then checks the
 * serial number; reading versions, refreshing settings and asking the extensions depend on that
 * check. A failed attempt on a closed device leaves it closed, so open can be called again.
 * Scripted extensions, silent replies and a driver that answers for the transport steer the cases.
 * The simulated log grows across opens unless a test clears it, so counts are totals.
 */
#include "test/velnor/device/testmodel.h"
#include "velnor/api/eventmanager.h"

#include <gtest/gtest.h>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using sim::CommandKey;

const CommandKey serialRequest = CommandKey::Of(sim::command::RequestSerialNumber);
const CommandKey mainVersionRequest = CommandKey::Of(sim::command::GetMainVersion);
const CommandKey enableNetwork = CommandKey::Of(sim::command::EnableNetworkCommunication);
const CommandKey ledCommand = CommandKey::Of(sim::command::UpdateLEDState);
const CommandKey componentRequest = CommandKey::Extended(sim::extended::GetComponentVersions);

// A transport whose daemon keeps the networks enabled for other clients, or
// refuses the change altogether.
template <bool Result>
class SharedDriver : public sim::SimulatedDriver {
public:
	using SimulatedDriver::SimulatedDriver;
	// Leaving sendMessage false tells the caller to send no command of its own; Result then
	// decides whether the step succeeds. It is a template argument so that a driver type alone can
	// be passed to simulatedDriverFactory.
	bool enableCommunication(bool, bool& sendMessage) override {
		sendMessage = false;
		return Result;
	}
};

class DeviceOpenTest : public ::testing::Test {
protected:
	// Events and errors sit in one process-wide instance, so those of an earlier test would spoil
	// the counts and lastError().
	void SetUp() override { EventManager::ResetInstance(); }

	// Builds the device without opening it, so a test can still change settings or silence a
	// command first. `serial` is what the record says; the simulated device answers with its
	// profile's serial, and the two must agree for open to succeed.
	std::shared_ptr<TestModel> make(TestModelOptions options = {}, const std::string& serial = "SD0001",
	                                DriverFactory factory = {}) {
		if (!factory)
			factory = simulatedDriverFactory(simulated);
		return std::make_shared<TestModel>(teskdevice_t(makeFoundDevice(serial), DeviceType::ArvexKIRO3), factory,
		                                   std::move(options));
	}

	static APIEvent::Type lastError() { return EventManager::GetInstance().getLastError().getType(); }
	static size_t events(APIEvent::Type type, APIEvent::Severity severity = APIEvent::Severity::Any) {
		return EventManager::GetInstance().count(EventFilter(type, severity));
	}

	std::vector<sim::HostMessage> sent(const CommandKey& key) {
		std::vector<sim::HostMessage> matching;
		for (auto& message : simulated->received()) {
			if (CommandKey::For(message) == key)
				matching.push_back(message);
		}
		return matching;
	}

	std::shared_ptr<sim::SimulatedDevice> simulated = std::make_shared<sim::SimulatedDevice>();
};

TEST_F(DeviceOpenTest, OpenStoresVersionsAndStartsOffline) {
	simulated->updateProfile([](sim::DeviceProfile& profile) {
		profile.mainVersion = {3, 4};
		// The empty second entry must keep its place: appVersions lists the main version first,
		// then the secondary ones by position, so the result is 3.4, 5.6 and nothing.
		profile.secondaryVersions = {sim::AppVersion{5, 6}, std::nullopt};
		profile.componentVersions = {{.identifier = 82, .version = 0x01020304}};
	});
	auto device = make();
	ASSERT_TRUE(device->open());
	EXPECT_EQ(lastError(), APIEvent::Type::NoErrorFound);
	EXPECT_TRUE(device->isOpen());
	EXPECT_FALSE(device->isOnline());

	const std::vector<std::optional<DeviceAppVersion>> versions = {DeviceAppVersion{3, 4}, DeviceAppVersion{5, 6},
	                                                               std::nullopt};
	EXPECT_EQ(device->appVersions, versions);
	ASSERT_EQ(device->componentVersions.size(), 1u);
	EXPECT_EQ(device->componentVersions[0].identifier, 82u);
	EXPECT_EQ(device->componentVersions[0].version, 0x01020304u);

	// The device is told to stay offline before anything is asked of it.
	const auto received = simulated->received();
	ASSERT_FALSE(received.empty());
	EXPECT_EQ(CommandKey::For(received.front()), enableNetwork);
	EXPECT_EQ(received.front().payload, Bytes(8, 0));
	EXPECT_FALSE(simulated->state().networkEnabled);
	EXPECT_EQ(simulated->count(serialRequest), 1u);

	EXPECT_EQ(device->testSettings().refreshes, 1);
	EXPECT_NE(device->internalCallbackId, 0);
	EXPECT_TRUE(device->heartbeatThread.joinable());
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceOpenTest, SerialMismatchFailsAndClosesTheCommunication) {
	struct Case {
		const char* record;
		const char* reply;
	};
	// The record is what was found, the reply what the device says. 799991 and 79999 share their
	// first five characters, and 7999 is the start of 79999, so comparing over the shorter length
	// would accept both.
	const std::vector<Case> cases = {
	    {"SD0002", "SD0001"},
	    // The reply is shorter than the record.
	    {"799991", "79999"},
	    {"7999", "79999"},
	    // Serials are compared exactly, not by their number.
	    {"sd0001", "SD0001"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.record);
		simulated->updateProfile([&](sim::DeviceProfile& profile) { profile.serial = c.reply; });
		auto device = make({}, c.record);
		EXPECT_FALSE(device->open());
		EXPECT_EQ(lastError(), APIEvent::Type::IncorrectSerialNumber);
		EXPECT_FALSE(device->isOpen());
		EXPECT_FALSE(device->heartbeatThread.joinable());
		// Id 0 means no callback is registered, and the settings are untouched because the serial
		// is checked first.
		EXPECT_EQ(device->internalCallbackId, 0);
		EXPECT_EQ(device->testSettings().refreshes, 0);
	}
}

TEST_F(DeviceOpenTest, SilentDeviceIsReportedAndLeftClosed) {
	simulated->setBehaviour(serialRequest, sim::Behaviour::Silent());
	auto device = make();
	const auto began = std::chrono::steady_clock::now();
	EXPECT_FALSE(device->open());
	// A 10 ms pause, then eight serial requests of 50 ms each. The upper
	// bound leaves a loaded machine room and still catches waits of a second.
	const auto took = std::chrono::steady_clock::now() - began;
	EXPECT_GE(took, 10ms + 8 * 50ms);
	EXPECT_LT(took, 5s);
	EXPECT_EQ(lastError(), APIEvent::Type::CommunicationNotEstablished12V);
	EXPECT_FALSE(device->isOpen());
	EXPECT_FALSE(device->heartbeatThread.joinable());
	EXPECT_EQ(simulated->count(serialRequest), 8u);
	// With no serial the attempt ends there, so the versions are not asked for.
	EXPECT_EQ(simulated->count(mainVersionRequest), 0u);

	// Closed means closed: a second try starts from scratch and succeeds.
	simulated->setBehaviour(serialRequest, sim::Behaviour::Normal());
	EXPECT_TRUE(device->open());
}

TEST_F(DeviceOpenTest, SilentDeviceEventFollowsPowerAndFirmware) {
	auto firmware = std::make_shared<ScriptedExtension>();
	firmware->firmwareAnswer = true;
	TestModelOptions options;
	options.requiresVehiclePower = false;
	options.extensions = {firmware};
	// The serial is answered here and the main version is not, which fails the open just as a
	// silent serial does. Firmware support without vehicle power selects the power-only event.
	simulated->setBehaviour(mainVersionRequest, sim::Behaviour::Silent());
	auto device = make(options);
	EXPECT_FALSE(device->open());
	EXPECT_EQ(lastError(), APIEvent::Type::CommunicationNotEstablishedPowerOnly);
	EXPECT_FALSE(device->isOpen());
}

TEST_F(DeviceOpenTest, NotEstablishedEventTable) {
	struct Case {
		bool firmware;
		bool vehiclePower;
		APIEvent::Type expected;
	};
	const std::vector<Case> cases = {
	    {false, true, APIEvent::Type::CommunicationNotEstablished12V},
	    {false, false, APIEvent::Type::CommunicationNotEstablished},
	    {true, true, APIEvent::Type::CommunicationNotEstablished12VPowerOnly},
	    {true, false, APIEvent::Type::CommunicationNotEstablishedPowerOnly},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << "firmware " << c.firmware << ", vehicle power " << c.vehiclePower);
		TestModelOptions options;
		options.requiresVehiclePower = c.vehiclePower;
		// The first extension that provides firmware answers; later ones are not asked.
		auto none = std::make_shared<ScriptedExtension>("none");
		auto provider = std::make_shared<ScriptedExtension>("provider");
		auto after = std::make_shared<ScriptedExtension>("after");
		provider->firmwareAnswer = c.firmware;
		after->firmwareAnswer = c.firmware;
		options.extensions = {none, provider, after};
		auto device = make(options);
		EXPECT_EQ(device->firmwareUpdateSupported(), c.firmware);
		EXPECT_EQ(device->getCommunicationNotEstablishedError(), c.expected);
		// Each of the two calls above runs through the extensions once. A provider that says yes
		// ends both before `after`; otherwise `after` is asked twice.
		EXPECT_EQ(after->firmwareQuestions, c.firmware ? 0 : 2);
	}
	EXPECT_FALSE(make()->firmwareUpdateSupported());
}

TEST_F(DeviceOpenTest, RefusedStepsBeforeTheSerialRequestFailTheAttempt) {
	struct Case {
		const char* name;
		bool afterOpen;
		DriverFactory factory;
	};
	// An empty factory selects the usual simulated driver, so the first case fails in the model
	// and the second in the transport. Both end in the same event as a silent device.
	const std::vector<Case> cases = {
	    {"model's own step refuses", false, {}},
	    {"network communication cannot be disabled", true, simulatedDriverFactory<SharedDriver<false>>(simulated)},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		simulated->clearReceived();
		TestModelOptions options;
		options.afterCommunicationOpen = c.afterOpen;
		auto device = make(options, "SD0001", c.factory);
		EXPECT_FALSE(device->open());
		EXPECT_EQ(lastError(), APIEvent::Type::CommunicationNotEstablished12V);
		EXPECT_FALSE(device->isOpen());
		EXPECT_EQ(simulated->count(serialRequest), 0u);
	}
}

TEST_F(DeviceOpenTest, ExtensionRetryIsHonouredOnce) {
	auto retry = std::make_shared<ScriptedExtension>();
	retry->retryAnswer = true;
	// The device comes to life while the extension is asked.
	retry->onDead = [this] { simulated->setBehaviour(serialRequest, sim::Behaviour::Normal()); };
	TestModelOptions options;
	options.extensions = {retry};
	simulated->setBehaviour(serialRequest, sim::Behaviour::Silent());
	auto device = make(options);
	EXPECT_TRUE(device->open());
	EXPECT_EQ(retry->deadCalls, 1);
	EXPECT_EQ(retry->opens, 1);
	EXPECT_TRUE(device->isOpen());
	// Eight requests go unanswered, then the extension is asked and its hook restores the replies;
	// the retry's first request makes nine.
	EXPECT_EQ(simulated->count(serialRequest), 9u);
}

TEST_F(DeviceOpenTest, TwoRetryingExtensionsStillGetOneMoreAttempt) {
	auto first = std::make_shared<ScriptedExtension>("first");
	auto second = std::make_shared<ScriptedExtension>("second");
	auto declines = std::make_shared<ScriptedExtension>("declines");
	first->retryAnswer = true;
	second->retryAnswer = true;
	TestModelOptions options;
	// `declines` sits between the other two, so stopping at the first answer of either kind would
	// leave a later count at 0.
	options.extensions = {first, declines, second};
	simulated->setBehaviour(serialRequest, sim::Behaviour::Silent());
	auto device = make(options);
	EXPECT_FALSE(device->open());
	EXPECT_EQ(lastError(), APIEvent::Type::CommunicationNotEstablished12V);
	// Every extension is asked once, whatever the others answered.
	EXPECT_EQ(first->deadCalls, 1);
	EXPECT_EQ(declines->deadCalls, 1);
	EXPECT_EQ(second->deadCalls, 1);
	// Two attempts of eight requests. After the second failure the extensions are not asked again,
	// so a retry cannot repeat without end.
	EXPECT_EQ(simulated->count(serialRequest), 16u);
	EXPECT_FALSE(device->isOpen());
	EXPECT_EQ(first->opens, 0);
}

TEST_F(DeviceOpenTest, ExtensionRefusalClosesAndReportsSoTheNextOpenStartsAfresh) {
	struct Case {
		bool firstAnswer;
		bool secondAnswer;
		int secondAsked;
	};
	// Extensions are asked in order and the first refusal ends it: a refusal by the second comes
	// after the first has agreed, a refusal by the first keeps the second from being asked.
	const std::vector<Case> cases = {{true, false, 1}, {false, true, 0}};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << c.firstAnswer << " then " << c.secondAnswer);
		auto first = std::make_shared<ScriptedExtension>("first");
		auto second = std::make_shared<ScriptedExtension>("second");
		first->openAnswer = c.firstAnswer;
		second->openAnswer = c.secondAnswer;
		TestModelOptions options;
		options.extensions = {first, second};
		auto device = make(options);
		EXPECT_FALSE(device->open());
		EXPECT_EQ(first->opens, 1);
		EXPECT_EQ(second->opens, c.secondAsked);
		EXPECT_EQ(lastError(), APIEvent::Type::Unknown);
		EXPECT_FALSE(device->isOpen());
		EXPECT_FALSE(device->heartbeatThread.joinable());
		EXPECT_EQ(device->internalCallbackId, 0);

		// The same device object is used again, so a communication left open by the refusal would
		// show up here as a failed open.
		first->openAnswer = second->openAnswer = true;
		EXPECT_TRUE(device->open());
		EXPECT_EQ(lastError(), APIEvent::Type::NoErrorFound);
	}
}

TEST_F(DeviceOpenTest, OpenOnAnOpenDeviceChangesNothing) {
	auto device = make();
	ASSERT_TRUE(device->open());
	const auto callbackId = device->internalCallbackId;
	simulated->clearReceived();
	EXPECT_FALSE(device->open());
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyOpen);
	EXPECT_TRUE(device->isOpen());
	EXPECT_EQ(device->internalCallbackId, callbackId);
	EXPECT_EQ(device->testSettings().refreshes, 1);
	EXPECT_EQ(simulated->count(serialRequest), 0u);
}

TEST_F(DeviceOpenTest, CloseLeavesTheDeviceClosedAndASecondCloseSaysSo) {
	auto extension = std::make_shared<ScriptedExtension>();
	TestModelOptions options;
	options.extensions = {extension};
	auto device = make(options);
	ASSERT_TRUE(device->open());
	const auto callbackId = device->internalCallbackId;

	EXPECT_TRUE(device->close());
	EXPECT_EQ(lastError(), APIEvent::Type::NoErrorFound);
	EXPECT_FALSE(device->isOpen());
	EXPECT_EQ(device->internalCallbackId, 0);
	{
		std::lock_guard lock(device->com->callbackMutex);
		EXPECT_EQ(device->com->callbacks.count(callbackId), 0u);
	}
	EXPECT_TRUE(device->stopHeartbeat);
	EXPECT_EQ(extension->closes, 1);
	// Offline devices are not told to go offline again.
	EXPECT_EQ(extension->offlines, 0);

	EXPECT_FALSE(device->close());
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyClosed);
	// The extensions are told of a close even when the device was already closed, so an extension
	// must cope with repeated calls.
	EXPECT_EQ(extension->closes, 2);
}

TEST_F(DeviceOpenTest, CloseTakesAnOnlineDeviceOffline) {
	auto extension = std::make_shared<ScriptedExtension>();
	TestModelOptions options;
	options.extensions = {extension};
	auto device = make(options);
	ASSERT_TRUE(device->open());
	// Set directly instead of through goOnline, which would add its own commands, wait for the
	// status and start the keep-alive. Close goes by this flag when it decides whether to go
	// offline first.
	device->online = true;
	device->ledState = Device::LEDStateOnline;
	simulated->clearReceived();

	EXPECT_TRUE(device->close());
	EXPECT_FALSE(device->isOnline());
	EXPECT_EQ(extension->offlines, 1);
	const auto disables = sent(enableNetwork);
	ASSERT_EQ(disables.size(), 1u);
	EXPECT_EQ(disables[0].payload, Bytes(8, 0));
	const auto leds = sent(ledCommand);
	ASSERT_EQ(leds.size(), 1u);
	EXPECT_EQ(leds[0].payload, Bytes{Device::LEDStateOffline});
	EXPECT_EQ(lastError(), APIEvent::Type::NoErrorFound);
	// Going offline on the way must not leave a warning or any other event.
	EXPECT_EQ(events(APIEvent::Type::Any), 0u);
}

TEST_F(DeviceOpenTest, OfflineLEDStateFollowsTheLatestStatusRecord) {
	auto extension = std::make_shared<ScriptedExtension>();
	TestModelOptions options;
	options.extensions = {extension};
	auto device = make(options);
	ASSERT_TRUE(device->open());
	const int messagesBefore = extension->messages;
	Bytes status(26, 0);
	// 0x04 in byte 4 is bit 2, read back as byte4Bit2. With it set, going offline shows
	// LEDStateOfflineStatusBit2 in place of LEDStateOffline.
	status[4] = 0x04;
	ASSERT_TRUE(simulated->sendToHost(sim::netid::ResetStatus, status));
	// The record is handled on another thread, so poll for up to 200 x 5 ms = 1 s.
	for (int i = 0; i < 200 && !device->getLatestResetStatus(); i++)
		std::this_thread::sleep_for(5ms);
	auto latest = device->getLatestResetStatus();
	ASSERT_TRUE(latest);
	EXPECT_TRUE(latest->byte4Bit2);
	// The internal handler also offers what it sees to the extensions.
	EXPECT_GT(extension->messages, messagesBefore);

	device->online = true;
	simulated->clearReceived();
	EXPECT_TRUE(device->close());
	const auto leds = sent(ledCommand);
	ASSERT_EQ(leds.size(), 1u);
	EXPECT_EQ(leds[0].payload, Bytes{Device::LEDStateOfflineStatusBit2});
}

TEST_F(DeviceOpenTest, ReopenRepeatsEveryStep) {
	auto device = make();
	ASSERT_TRUE(device->open());
	ASSERT_TRUE(device->close());
	ASSERT_TRUE(device->open());
	EXPECT_EQ(device->testSettings().refreshes, 2);
	EXPECT_EQ(simulated->count(mainVersionRequest), 2u);
	EXPECT_EQ(simulated->count(serialRequest), 2u);
	EXPECT_TRUE(device->heartbeatThread.joinable());
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceOpenTest, SettingsErrorsArriveAsWarningsAndDoNotFailTheOpen) {
	auto device = make();
	// The hook both reports an error and returns false, so the open has to survive a failed
	// refresh as well as the event.
	device->testSettings().onRefresh = [](TestSettings& settings) {
		settings.report(APIEvent::Type::SettingsReadError, APIEvent::Severity::Error);
		return false;
	};
	EventManager& manager = EventManager::GetInstance();
	ASSERT_FALSE(manager.isDowngradingErrorsOnCurrentThread());
	EXPECT_TRUE(device->open());
	EXPECT_EQ(events(APIEvent::Type::SettingsReadError, APIEvent::Severity::Warning), 1u);
	EXPECT_EQ(lastError(), APIEvent::Type::NoErrorFound);
	// The mark must be gone once open returns, or later errors from this thread would be turned
	// into warnings too.
	EXPECT_FALSE(manager.isDowngradingErrorsOnCurrentThread());
	ASSERT_TRUE(device->close());

	// A thread that was already marked stays marked.
	manager.downgradeErrorsOnCurrentThread();
	EXPECT_TRUE(device->open());
	EXPECT_TRUE(manager.isDowngradingErrorsOnCurrentThread());
	// The mark belongs to this thread, which also runs other tests, so it is removed again.
	manager.cancelErrorDowngradingOnCurrentThread();
	EXPECT_EQ(events(APIEvent::Type::SettingsReadError, APIEvent::Severity::Warning), 2u);
}

TEST_F(DeviceOpenTest, DisabledSettingsAreNotRefreshed) {
	auto device = make();
	device->settings->disabled = true;
	EXPECT_TRUE(device->open());
	EXPECT_EQ(device->testSettings().refreshes, 0);
}

TEST_F(DeviceOpenTest, UnansweredComponentVersionsOnlyWarn) {
	simulated->updateProfile(
	    [](sim::DeviceProfile& profile) { profile.componentVersions = {{.identifier = 1, .version = 2}}; });
	auto device = make();
	// The first open gets an answer, which stores a list and leaves supportsComponentVersions()
	// true. The second open then asks again and runs into the silence.
	ASSERT_TRUE(device->open());
	ASSERT_TRUE(device->close());
	ASSERT_TRUE(device->supportsComponentVersions());

	simulated->setBehaviour(componentRequest, sim::Behaviour::Silent());
	EXPECT_TRUE(device->open());
	EXPECT_EQ(events(APIEvent::Type::NotSupported, APIEvent::Severity::Warning), 1u);
	// The list read earlier is kept.
	ASSERT_EQ(device->componentVersions.size(), 1u);
	EXPECT_EQ(device->componentVersions[0].version, 2u);
}

TEST_F(DeviceOpenTest, EnableNetworkCommunicationCarriesEnableAndTimeout) {
	auto device = make();
	ASSERT_TRUE(device->open());
	simulated->clearReceived();
	EXPECT_TRUE(device->enableNetworkCommunication(true, 5000));
	ASSERT_TRUE(simulated->waitFor(enableNetwork, 2s));
	// Four bytes for the enable flag, four for the timeout, both little-endian: 0x1388 = 5000, the
	// value the simulated device reports below.
	EXPECT_EQ(sent(enableNetwork)[0].payload, (Bytes{0x01, 0x00, 0x00, 0x00, 0x88, 0x13, 0x00, 0x00}));
	EXPECT_TRUE(simulated->state().networkEnabled);
	EXPECT_EQ(simulated->state().networkTimeoutMs, 5000u);

	// updateLEDState takes its value from ledState, so the field has to be set before the call.
	device->ledState = 0x10;
	device->updateLEDState();
	ASSERT_TRUE(simulated->waitFor(ledCommand, 2s));
	EXPECT_EQ(simulated->state().ledState, 0x10);
}

TEST_F(DeviceOpenTest, SharedTransportKeepsItsNetworksWithoutACommand) {
	auto device = make({}, "SD0001", simulatedDriverFactory<SharedDriver<true>>(simulated));
	ASSERT_TRUE(device->open());
	EXPECT_TRUE(device->enableNetworkCommunication(true, 5000));
	// The log was not cleared after the open, so 0 also covers the disable that open asks for.
	// Both directions count as done although nothing is sent.
	EXPECT_EQ(simulated->count(enableNetwork), 0u);
}

TEST_F(DeviceOpenTest, WithoutCommunicationObjectOpenAndCloseFail) {
	TestModelOptions options;
	// Leaves the device without a communication object, so open and close have to notice that and
	// report Unknown.
	options.assemble = false;
	TestModel device(teskdevice_t(makeFoundDevice("SD0001"), DeviceType::ArvexKIRO3), {}, options);
	EXPECT_FALSE(device.open());
	EXPECT_EQ(lastError(), APIEvent::Type::Unknown);
	EXPECT_FALSE(device.close());
	EXPECT_EQ(lastError(), APIEvent::Type::Unknown);
}

TEST_F(DeviceOpenTest, DestroyingAnOpenDeviceClosesIt) {
	auto extension = std::make_shared<ScriptedExtension>();
	TestModelOptions options;
	options.extensions = {extension};
	auto device = make(options);
	ASSERT_TRUE(device->open());
	device->online = true;
	simulated->clearReceived();
	// Drops the last reference, so the destructor runs here and does the whole close: it goes
	// offline and tells the extensions. The log was cleared beforehand, so the one command counted
	// is the disable.
	device.reset();
	EXPECT_EQ(extension->closes, 1);
	EXPECT_EQ(extension->offlines, 1);
	EXPECT_EQ(sent(enableNetwork).size(), 1u);
}

} // namespace
} // namespace velnor::test
