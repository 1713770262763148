/*
 * Drives a test device over a simulated link and checks how it goes online, stays online and goes
 * offline. The fixture opens the device and then clears the simulated side's log, so sent() and
 * sequence() show the traffic after the open. goOnline enables the networks, sets the LED, then
 * asks for the status until a record with byte4Bit1 arrives or five seconds pass; a keep-alive
 * follows every 1250 ms until goOffline stops it. Drivers that refuse writes or the enable step
 * produce the failure paths. Several tests measure real time, so their delays and bounds belong
 * together.
 */
#include "test/velnor/device/testmodel.h"
#include "velnor/api/eventmanager.h"
#include "velnor/communication/message/resetstatusmessage.h"
#include "velnor/device/onlinestatusfilter.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using sim::CommandKey;

const CommandKey enableNetwork = CommandKey::Of(sim::command::EnableNetworkCommunication);
const CommandKey ledCommand = CommandKey::Of(sim::command::UpdateLEDState);
const CommandKey statusRequest = CommandKey::Of(sim::command::RequestStatusUpdate);
const CommandKey keepAliveCommand = CommandKey::Of(sim::command::NetworkCommunicationKeepAlive);

// Two little-endian 32-bit values: 1 to enable, then the timeout, 0x00001388 = 5000 ms. A disable
// carries eight zero bytes instead.
const Bytes enableArguments = {0x01, 0x00, 0x00, 0x00, 0x88, 0x13, 0x00, 0x00};

// A link whose writes can be made to fail: all of them, or every write after
// the next `writesLeft`.
class FailingDriver : public sim::SimulatedDriver {
public:
	using SimulatedDriver::SimulatedDriver;

	bool writeInternal(const std::vector<uint8_t>& bytes) override {
		if (refuseAll)
			return false;
		// With writesLeft at 2, two writes pass while it drops to 1 and 0, and the third is
		// refused. A negative value skips the countdown and means no limit.
		if (writesLeft >= 0 && writesLeft-- == 0) {
			// The decrement has just made it -1, which would lift the limit; back at 0, later
			// writes are refused too.
			writesLeft = 0;
			return false;
		}
		return SimulatedDriver::writeInternal(bytes);
	}

	std::atomic<bool> refuseAll{false};
	std::atomic<int> writesLeft{-1};
};

class DeviceOnlineTest : public ::testing::Test {
protected:
	void SetUp() override { EventManager::ResetInstance(); }

	// Opens a device wired to the current `simulated`, so a test that wants a fresh simulated
	// device must replace it before the call. A caller's own factory has to be built on the same
	// object, or the log read later stays empty.
	std::shared_ptr<TestModel> openDevice(DriverFactory factory = {}) {
		TestModelOptions options;
		options.extensions = {extension};
		auto device = std::make_shared<TestModel>(teskdevice_t(makeFoundDevice("SD0001"), DeviceType::ArvexKIRO3),
		                                          factory ? factory : simulatedDriverFactory(simulated), options);
		EXPECT_TRUE(device->open());
		simulated->clearReceived();
		return device;
	}

	std::vector<sim::HostMessage> sent(const CommandKey& key) {
		std::vector<sim::HostMessage> matching;
		for (auto& message : simulated->received()) {
			if (CommandKey::For(message) == key)
				matching.push_back(message);
		}
		return matching;
	}

	// The commands the device saw, in order, with repeats of a key folded.
	std::vector<CommandKey> sequence() {
		std::vector<CommandKey> keys;
		for (auto& message : simulated->received()) {
			const auto key = CommandKey::For(message);
			// Only neighbours are folded: enable, LED, request, request gives three entries, while
			// a key that returns after another one is listed again.
			if (key && (keys.empty() || keys.back() != *key))
				keys.push_back(*key);
		}
		return keys;
	}

	static size_t events(APIEvent::Type type) {
		return EventManager::GetInstance().count(EventFilter(type, APIEvent::Severity::Any));
	}

	static size_t callbackCount(TestModel& device) {
		std::lock_guard lock(device.com->callbackMutex);
		return device.com->callbacks.size();
	}

	// Valid only for a device opened with a FailingDriver factory: the cast is not checked.
	static FailingDriver& failing(TestModel& device) { return static_cast<FailingDriver&>(*device.com->driver); }

	std::shared_ptr<sim::SimulatedDevice> simulated = std::make_shared<sim::SimulatedDevice>();
	std::shared_ptr<ScriptedExtension> extension = std::make_shared<ScriptedExtension>();
};

TEST_F(DeviceOnlineTest, OnlineEnablesShowsTheLEDAndWaitsForTheStatusToConfirm) {
	simulated->updateProfile([](sim::DeviceProfile& profile) { profile.onlineDelay = 300ms; });
	auto device = openDevice();
	const auto start = std::chrono::steady_clock::now();
	ASSERT_TRUE(device->goOnline());
	const auto took = std::chrono::steady_clock::now() - start;

	EXPECT_TRUE(device->isOnline());
	EXPECT_EQ(extension->onlines, 1);
	EXPECT_EQ(sequence(), (std::vector<CommandKey>{enableNetwork, ledCommand, statusRequest}));
	EXPECT_EQ(sent(enableNetwork)[0].payload, enableArguments);
	EXPECT_EQ(sent(ledCommand)[0].payload, Bytes{Device::LEDStateOnline});
	// It returned because the device confirmed, not because the 5 s passed.
	EXPECT_GE(took, 300ms);
	EXPECT_LT(took, 3s);
	const auto status = device->getLatestResetStatus();
	ASSERT_TRUE(status);
	EXPECT_TRUE(status->byte4Bit1);
	// A request waits up to 100 ms for the confirming record and lets the
	// others time out, so the device is not flooded while it gets ready.
	EXPECT_LE(simulated->count(statusRequest), 6u);

	const auto state = simulated->state();
	EXPECT_TRUE(state.networkEnabled);
	EXPECT_EQ(state.ledState, Device::LEDStateOnline);
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceOnlineTest, AConfirmedStatusNeedsNoRequest) {
	auto device = openDevice();
	Bytes status(26, 0);
	// Byte 4 with value 0x02 has bit 1 set, which becomes byte4Bit1, the bit goOnline waits for.
	status[4] = 0x02;
	ASSERT_TRUE(simulated->sendToHost(sim::netid::ResetStatus, status));
	for (int i = 0; i < 400 && !device->getLatestResetStatus(); i++)
		std::this_thread::sleep_for(5ms);
	ASSERT_TRUE(device->getLatestResetStatus());

	ASSERT_TRUE(device->goOnline());
	// Nothing waited for a reply, so the writes may still be on their way.
	ASSERT_TRUE(simulated->waitFor(ledCommand, 2s));
	// The LED command is the last write, so once it has arrived the enable is there as well and
	// the log can be compared.
	EXPECT_EQ(simulated->count(statusRequest), 0u);
	EXPECT_EQ(sequence(), (std::vector<CommandKey>{enableNetwork, ledCommand}));
}

TEST_F(DeviceOnlineTest, ADeviceThatNeverConfirmsIsAskedAtAPaceForFiveSeconds) {
	// goOnline still succeeds without the confirmation; it merely uses up the whole five seconds.
	simulated->updateProfile([](sim::DeviceProfile& profile) { profile.reportsOnline = false; });
	auto device = openDevice();
	const auto start = std::chrono::steady_clock::now();
	EXPECT_TRUE(device->goOnline());
	const auto took = std::chrono::steady_clock::now() - start;
	EXPECT_TRUE(device->isOnline());
	EXPECT_GE(took, 5s);
	EXPECT_LT(took, 6s);
	// About one request every 100 ms, although every one is answered at once.
	EXPECT_GE(simulated->count(statusRequest), 35u);
	EXPECT_LE(simulated->count(statusRequest), 55u);
}

TEST_F(DeviceOnlineTest, FailedOnlineStepsLeaveTheDeviceOffline) {
	struct Case {
		const char* name;
		// Writes that still go through; -1 refuses the change of the
		// networks at the transport instead.
		int writesLeft;
		bool networkEnabled;
		size_t leds;
	};
	// The writes go enable, LED, status request. A limit of 0 stops the first; a limit of 2 lets
	// enable and LED out and stops the request.
	const std::vector<Case> cases = {
	    {"the networks cannot be enabled", -1, false, 0},
	    {"the enable command cannot be written", 0, false, 0},
	    {"the status request cannot be written", 2, true, 1},
	};
	// A transport that refuses to change the networks.
	class RefusingDriver : public FailingDriver {
	public:
		using FailingDriver::FailingDriver;
		// A false return stops goOnline before a command is sent, so no write is involved.
		// Disabling is left alone.
		bool enableCommunication(bool enable, bool& sendMessage) override {
			if (refuseEnable && enable)
				return false;
			return FailingDriver::enableCommunication(enable, sendMessage);
		}
		bool refuseEnable = false;
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// A new device per case keeps the log and counts of one case out of the next. The driver
		// factory is made from it, so it comes first.
		simulated = std::make_shared<sim::SimulatedDevice>();
		auto device = openDevice(simulatedDriverFactory<RefusingDriver>(simulated));
		auto& driver = static_cast<RefusingDriver&>(*device->com->driver);
		if (c.writesLeft < 0)
			driver.refuseEnable = true;
		else
			driver.writesLeft = c.writesLeft;

		EXPECT_FALSE(device->goOnline());
		EXPECT_FALSE(device->isOnline());
		EXPECT_FALSE(device->keepAlive);
		EXPECT_EQ(extension->onlines, 0);
		// What was sent has arrived once the close has drained the queue.
		driver.writesLeft = -1;
		EXPECT_TRUE(device->close());
		EXPECT_EQ(sent(ledCommand).size(), c.leds);
		EXPECT_EQ(simulated->count(statusRequest), 0u);
		// Steps that went through are not undone: the LED state stays online and the log holds the
		// single enable with no disable after it.
		if (c.networkEnabled) {
			EXPECT_EQ(device->ledState, Device::LEDStateOnline);
			EXPECT_EQ(sent(enableNetwork).size(), 1u);
		} else {
			EXPECT_TRUE(sent(enableNetwork).empty());
		}
	}
}

TEST_F(DeviceOnlineTest, KeepAliveComesEveryPeriodWithItsTimeout) {
	auto device = openDevice();
	ASSERT_TRUE(device->goOnline());
	const auto online = std::chrono::steady_clock::now();
	ASSERT_TRUE(simulated->waitForCount(keepAliveCommand, 5, 10s));

	const auto keepAlives = sent(keepAliveCommand);
	// 0x1388 little-endian is 5000 ms, the timeout sent with the enable. At 1250 ms apart, four
	// keep-alives fit into one timeout.
	EXPECT_EQ(keepAlives[0].payload, (Bytes{0x88, 0x13, 0x00, 0x00}));
	const auto first = std::chrono::duration_cast<std::chrono::milliseconds>(keepAlives[0].received - online);
	EXPECT_NEAR(first.count(), 1250, 50);
	for (size_t i = 1; i < keepAlives.size(); i++) {
		SCOPED_TRACE(i);
		const auto interval =
		    std::chrono::duration_cast<std::chrono::milliseconds>(keepAlives[i].received - keepAlives[i - 1].received);
		EXPECT_NEAR(interval.count(), 1250, 50);
		RecordProperty("intervalMs" + std::to_string(i), static_cast<int>(interval.count()));
	}
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceOnlineTest, AFailedKeepAliveIsTriedAgainNextPeriod) {
	auto device = openDevice(simulatedDriverFactory<FailingDriver>(simulated));
	ASSERT_TRUE(device->goOnline());
	failing(*device).refuseAll = true;
	// The first keep-alive is due 1250 ms after going online and is lost.
	std::this_thread::sleep_for(1600ms);
	EXPECT_EQ(simulated->count(keepAliveCommand), 0u);
	// The second keep-alive is due at 2500 ms, about 900 ms after writes are allowed again. Had
	// the failure ended the schedule, the wait below would run out.
	failing(*device).refuseAll = false;
	EXPECT_TRUE(simulated->waitForCount(keepAliveCommand, 1, 2s));
	EXPECT_TRUE(device->isOnline());
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceOnlineTest, GoingOnlineTwiceReplacesTheKeepAliveAndLeaksNoCallback) {
	auto device = openDevice();
	// The internal handler's only: the heartbeat has none of its own.
	ASSERT_EQ(callbackCount(*device), 1u);
	ASSERT_TRUE(device->goOnline());
	// A lock callback left from the first time.
	const auto stale = device->com->addMessageCallback(std::make_shared<MessageCallback>(
	    [](std::shared_ptr<Message>) {}, std::make_shared<MessageFilter>(Message::Type::Invalid)));
	// With its id in networkMutexCallbackId, the next goOnline removes the callback and clears the
	// field, as checked below.
	device->networkMutexCallbackId = stale;
	const size_t callbacks = callbackCount(*device);

	ASSERT_TRUE(device->goOnline());
	const auto again = std::chrono::steady_clock::now();
	// Only the stale one is gone: nothing new stays registered either.
	EXPECT_EQ(callbackCount(*device), callbacks - 1);
	{
		std::lock_guard lock(device->com->callbackMutex);
		EXPECT_EQ(device->com->callbacks.count(stale), 0u);
	}
	EXPECT_FALSE(device->networkMutexCallbackId);
	EXPECT_EQ(extension->onlines, 2);

	// One keep-alive per period, on the schedule of the second goOnline.
	std::this_thread::sleep_for(2600ms);
	const auto keepAlives = sent(keepAliveCommand);
	// Due at 1250 and 2500 ms, with the third at 3750 ms. Were the first schedule still running,
	// about four would have arrived.
	ASSERT_EQ(keepAlives.size(), 2u);
	EXPECT_NEAR(std::chrono::duration_cast<std::chrono::milliseconds>(keepAlives[0].received - again).count(), 1250,
	            50);
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceOnlineTest, OfflineStopsTheKeepAliveBeforeTheDisable) {
	auto device = openDevice();
	ASSERT_TRUE(device->goOnline());
	ASSERT_TRUE(simulated->waitForCount(keepAliveCommand, 1, 3s));
	// Close to the next keep-alive, so a stop that came late would show.
	std::this_thread::sleep_for(1200ms);
	ASSERT_TRUE(device->goOffline());
	EXPECT_FALSE(device->isOnline());
	EXPECT_FALSE(device->keepAlive);
	EXPECT_EQ(extension->offlines, 1);
	// Longer than one 1250 ms period, so a keep-alive still scheduled would arrive before the log
	// is read.
	std::this_thread::sleep_for(1500ms);

	const auto received = simulated->received();
	const auto disable = std::find_if(received.begin(), received.end(), [](const sim::HostMessage& m) {
		return CommandKey::For(m) == enableNetwork && m.payload == Bytes(8, 0);
	});
	ASSERT_NE(disable, received.end());
	EXPECT_TRUE(std::none_of(disable, received.end(),
	                         [](const sim::HostMessage& m) { return CommandKey::For(m) == keepAliveCommand; }));
	EXPECT_EQ(sequence().back(), ledCommand);
	EXPECT_EQ(simulated->state().ledState, Device::LEDStateOffline);
	EXPECT_FALSE(simulated->state().networkEnabled);
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceOnlineTest, OfflineOnALostDeviceSendsNothingAndSucceeds) {
	auto device = openDevice();
	ASSERT_TRUE(device->goOnline());
	static_cast<sim::SimulatedDriver&>(*device->com->driver).unplug();
	// Cleared after the unplug: the empty log at the end covers goOffline and close alike.
	simulated->clearReceived();
	EXPECT_TRUE(device->goOffline());
	EXPECT_FALSE(device->isOnline());
	EXPECT_EQ(extension->offlines, 1);
	EXPECT_TRUE(device->close());
	EXPECT_TRUE(simulated->received().empty());
}

TEST_F(DeviceOnlineTest, OfflineThatCannotDisableStaysOnlineWithTheKeepAliveStopped) {
	auto device = openDevice(simulatedDriverFactory<FailingDriver>(simulated));
	ASSERT_TRUE(device->goOnline());
	failing(*device).refuseAll = true;
	// The keep-alive stops even though the disable fails, and it is not restarted. The device
	// still counts as online, so goOffline can be called again once writes pass.
	EXPECT_FALSE(device->goOffline());
	EXPECT_TRUE(device->isOnline());
	EXPECT_FALSE(device->keepAlive);
	failing(*device).refuseAll = false;
	EXPECT_TRUE(device->goOffline());
	EXPECT_FALSE(device->isOnline());
}

TEST(OnlineStatusFilter, MatchesOnlyAStatusThatShowsTheNetworksEnabled) {
	// `others` sets the bits on either side of byte4Bit1, so a filter that looked at the wrong bit
	// would be caught.
	auto status = [](bool bit1, bool others) {
		auto message = std::make_shared<ResetStatusMessage>();
		message->byte4Bit1 = bit1;
		message->byte4Bit0 = message->byte4Bit2 = others;
		return message;
	};
	auto raw = std::make_shared<RawMessage>();
	// Carries the reset status network id but is not a ResetStatusMessage, so the id alone is not
	// enough to match.
	raw->network = Network(Network::NetID::RESET_STATUS);
	const OnlineStatusFilter filter;
	EXPECT_TRUE(filter.match(status(true, false)));
	EXPECT_TRUE(filter.match(status(true, true)));
	EXPECT_FALSE(filter.match(status(false, true)));
	EXPECT_FALSE(filter.match(raw));
	EXPECT_FALSE(filter.match(nullptr));
}

} // namespace
} // namespace velnor::test
