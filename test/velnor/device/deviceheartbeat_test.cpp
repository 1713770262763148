/*
 * Runs a device model against a simulated device to check its heartbeat: when it probes a quiet
 * device, when it closes one that gives no answer, and what holds it off. Tests make the simulator
 * ignore the status request, shorten the timing before open(), then poll isOpen(), the simulator's
 * request count and the global event list. Where exact event counts matter after a close, the
 * heartbeat thread is joined first, since the close becomes visible before the event does. The
 * last tests cover how status records and pin readings reach the model.
 */
#include "test/velnor/device/testmodel.h"
#include "velnor/api/eventmanager.h"
#include "velnor/communication/message/canmessage.h"

#include <future>
#include <gtest/gtest.h>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using sim::CommandKey;
using Clock = std::chrono::steady_clock;

const CommandKey statusRequest = CommandKey::Of(sim::command::RequestStatusUpdate);

// A model that notes the device-status records it is handed.
class StatusModel : public TestModel {
public:
	using TestModel::TestModel;
	// Locked because a record can be delivered while the test thread is polling deviceStatus().
	void handleDeviceStatus(const std::shared_ptr<RawMessage>& message) override {
		std::lock_guard lock(mutex);
		statusRecords.push_back(message);
	}
	// Hands out a copy made under the lock, so callers can index it after the lock is gone while
	// new records are still being added.
	std::vector<std::shared_ptr<RawMessage>> deviceStatus() {
		std::lock_guard lock(mutex);
		return statusRecords;
	}

private:
	std::mutex mutex;
	std::vector<std::shared_ptr<RawMessage>> statusRecords;
};

// When the host last received any message.
class LastMessage {
public:
	// The callback holds a bare pointer to this object, so the object must exist for as long as
	// messages can still arrive.
	std::shared_ptr<MessageCallback> callback() {
		auto everything = std::make_shared<MessageFilter>();
		// Without this the filter would pass over internal messages, and the time noted could be
		// older than the last traffic the heartbeat saw.
		everything->includeInternalInAny = true;
		return std::make_shared<MessageCallback>(
		    [this](std::shared_ptr<Message>) {
			    std::lock_guard lock(mutex);
			    last = Clock::now();
		    },
		    everything);
	}
	Clock::time_point at() {
		std::lock_guard lock(mutex);
		return last;
	}

private:
	std::mutex mutex;
	// Stays at the clock's epoch until a first message arrives, so at() means something only after
	// that.
	Clock::time_point last;
};

sim::CanRecord Can(uint32_t id) {
	sim::CanRecord record;
	record.arbitrationId = id;
	record.data = {1, 2, 3};
	return record;
}

// Polls on the calling thread every 2 ms. The condition is tested before the deadline, so it runs
// at least once even with a zero limit, and a change during the last sleep still counts as
// success.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
	const auto deadline = Clock::now() + limit;
	while (!condition()) {
		if (Clock::now() >= deadline)
			return false;
		std::this_thread::sleep_for(2ms);
	}
	return true;
}

class DeviceHeartbeatTest : public ::testing::Test {
protected:
	// The event manager is shared by the whole process; without a reset, events from an earlier
	// test would add to the counts here.
	void SetUp() override { EventManager::ResetInstance(); }

	// Builds the model without opening it. The driver factory receives whatever simulator the
	// fixture holds at this moment, so a test that swaps the simulator must do so before calling
	// this.
	std::shared_ptr<StatusModel> make() {
		TestModelOptions options;
		options.extensions = {extension};
		return std::make_shared<StatusModel>(teskdevice_t(makeFoundDevice("SD0001"), DeviceType::ArvexKIRO3),
		                                     simulatedDriverFactory(simulated), options);
	}

	std::shared_ptr<StatusModel> openDevice(Device::HeartbeatTiming timing) {
		auto device = make();
		// Set before open(), so that the heartbeat runs with this timing from its first window.
		device->heartbeatTiming = timing;
		EXPECT_TRUE(device->open());
		return device;
	}

	// Counting leaves the events in place, so this can be polled and then compared again with an
	// exact number.
	static size_t disconnects() {
		return EventManager::GetInstance().count(
		    EventFilter(APIEvent::Type::DeviceDisconnected, APIEvent::Severity::Any));
	}

	// A silenced request is still recorded by the simulator, it just gets no answer, so probes can
	// be counted. Call it before opening, or an early probe may be answered.
	void silenceTheDevice() { simulated->setBehaviour(statusRequest, sim::Behaviour::Silent()); }

	std::shared_ptr<sim::SimulatedDevice> simulated = std::make_shared<sim::SimulatedDevice>();
	std::shared_ptr<ScriptedExtension> extension = std::make_shared<ScriptedExtension>();
};

TEST_F(DeviceHeartbeatTest, ADeviceThatAnswersItsProbesStaysOpenThroughLongSilence) {
	// Probing starts at once; the bus stays silent throughout.
	auto device = openDevice({.grace = 100ms});
	// More than four times the 3.5 s answer limit, so one missed answer would have closed the
	// device by now. With a quiet window of 110 ms there is room for about 140 probes, which
	// leaves the bound of 50 below plenty of slack.
	std::this_thread::sleep_for(15500ms);
	EXPECT_TRUE(device->isOpen());
	EXPECT_EQ(disconnects(), 0u);
	// It was probed all along, each answer counting as a sign of life.
	EXPECT_GT(simulated->count(statusRequest), 50u);
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceHeartbeatTest, ASilentDeviceIsClosedAboutThreeAndAHalfSecondsAfterItsLastMessage) {
	silenceTheDevice();
	auto device = openDevice({.grace = 200ms});
	LastMessage last;
	device->com->addMessageCallback(last.callback());
	// The sends fall at about 0, 60, 120, 180 and 240 ms. The gaps are shorter than the quiet
	// window, and the fifth comes after the 200 ms grace, so the countdown runs from the last
	// message and not from the end of the grace period.
	for (uint32_t id = 1; id <= 5; id++) {
		ASSERT_TRUE(simulated->sendRecord(Can(id)));
		std::this_thread::sleep_for(60ms);
	}

	ASSERT_TRUE(eventually([&] { return !device->isOpen(); }, 10s));
	const auto closedAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last.at());
	// 110 ms without traffic, then 3.5 s without an answer to the probe.
	EXPECT_GE(closedAfter.count(), 3550);
	// Nominal is 110 + 3500 = 3610 ms; the limits sit 60 ms below and 490 ms above it.
	EXPECT_LE(closedAfter.count(), 4100);
	RecordProperty("closedAfterMs", static_cast<int>(closedAfter.count()));
	// A single unanswered probe decides; it is not repeated during the wait.
	EXPECT_EQ(simulated->count(statusRequest), 1u);
	// Polled separately because isOpen() can turn false before the event has been reported.
	ASSERT_TRUE(eventually([&] { return disconnects() > 0; }, 1s));
	// Once the thread has ended it can add no further event, which makes the exact counts below
	// final.
	device->heartbeatThread.join();
	EXPECT_EQ(disconnects(), 1u);
	// From the heartbeat's own thread, so it arrives as a warning.
	EXPECT_EQ(
	    EventManager::GetInstance().count(EventFilter(APIEvent::Type::DeviceDisconnected, APIEvent::Severity::Warning)),
	    1u);
	EXPECT_EQ(extension->closes, 1);
}

TEST_F(DeviceHeartbeatTest, NoProbeBeforeTheGracePeriodEndsWhateverTheTraffic) {
	silenceTheDevice();
	// Taken before open(), so the measured time can only be longer than the heartbeat's own and
	// the lower bound cannot fail by chance.
	const auto opened = Clock::now();
	auto device = openDevice({.grace = 1000ms, .probeAnswer = 300ms});
	// Traffic during the grace period wakes the heartbeat but does not end it.
	for (uint32_t id = 1; id <= 5; id++) {
		ASSERT_TRUE(simulated->sendRecord(Can(id)));
		std::this_thread::sleep_for(50ms);
	}
	const auto probe = simulated->waitFor(statusRequest, 5s);
	ASSERT_TRUE(probe);
	// The traffic stops after about 250 ms, well inside the grace period, so the earliest probe is
	// the grace plus one full quiet window: 1110 ms.
	EXPECT_GE(probe->received - opened, 1000ms + 110ms);
	ASSERT_TRUE(eventually([&] { return !device->isOpen(); }, 3s));
}

TEST_F(DeviceHeartbeatTest, ABusyDeviceIsNeverProbed) {
	silenceTheDevice();
	auto device = openDevice({.grace = 0ms});
	sim::StreamSpec stream;
	stream.records = {Can(0x10)};
	stream.count = 40;
	// 40 records at 20 per second last 2 s, and each 50 ms gap is less than half of the 110 ms
	// quiet window.
	stream.recordsPerSecond = 20; // one every 50 ms
	ASSERT_TRUE(simulated->streamBusRecords(stream));
	ASSERT_TRUE(simulated->waitForStreamEnd(5s));
	// Read right after the stream ends, because a probe becomes due once the bus has been quiet
	// for a full window.
	EXPECT_EQ(simulated->count(statusRequest), 0u);
	EXPECT_TRUE(device->isOpen());
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceHeartbeatTest, HeldOffDevicesAreNeitherProbedNorClosedUntilReleased) {
	struct Case {
		const char* name;
		// Applied before the device is opened; the function it returns undoes the hold.
		std::function<std::function<void()>(Device&)> holdOff; // returns the release
	};
	const std::vector<Case> cases = {
	    {"suppressed", [](Device& device) { return device.suppressDisconnects(); }},
	    {"suppressed twice",
	     [](Device& device) {
		     // Two holds overlap here and are released in reverse order; the probe is expected
		     // once both have gone.
		     auto first = device.suppressDisconnects();
		     auto second = device.suppressDisconnects();
		     return [first, second] {
			     second();
			     first();
		     };
	     }},
	    {"writing settings",
	     [](Device& device) {
		     device.settings->applyingSettings = true;
		     // Refers to the device by reference, so it must be called while that case's device
		     // still exists.
		     return [&device] { device.settings->applyingSettings = false; };
	     }},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// A fresh simulator starts each case with no recorded requests, so waitFor() cannot find a
		// probe from the case before. The silence belongs to the simulator and has to be set
		// again.
		simulated = std::make_shared<sim::SimulatedDevice>();
		silenceTheDevice();
		auto device = make();
		device->heartbeatTiming = {.grace = 0ms, .probeAnswer = 300ms};
		// In place before open(), since with no grace period the first quiet window starts
		// immediately.
		const auto release = c.holdOff(*device);
		ASSERT_TRUE(device->open());
		// A device that is not held off would be probed after 110 ms and closed 300 ms later, at
		// about 410 ms, so 800 ms covers both.
		std::this_thread::sleep_for(800ms);
		EXPECT_EQ(simulated->count(statusRequest), 0u);
		EXPECT_TRUE(device->isOpen());

		release();
		const auto released = Clock::now();
		const auto probe = simulated->waitFor(statusRequest, 2s);
		ASSERT_TRUE(probe);
		EXPECT_LT(probe->received - released, 1s);
		ASSERT_TRUE(eventually([&] { return !device->isOpen(); }, 3s));
		device->heartbeatThread.join();
		EXPECT_EQ(disconnects(), 1u);
		// SetUp() runs once per test, not per case, so the events are cleared here to let the next
		// case count from zero.
		EventManager::GetInstance().discard();
	}
}

TEST_F(DeviceHeartbeatTest, ASuppressionDuringAProbeIsNotHeldUpAndKeepsTheDeviceOpen) {
	silenceTheDevice();
	// The long answer wait leaves time to take and release a suppression entirely inside it.
	auto device = openDevice({.grace = 0ms, .probeAnswer = 1500ms});
	ASSERT_TRUE(simulated->waitFor(statusRequest, 2s));
	const auto probed = Clock::now();

	// The heartbeat does not hold its lock through the wait for the answer.
	const auto start = Clock::now();
	auto release = device->suppressDisconnects();
	// Had the lock been held through the wait, this call would have blocked for most of the 1500
	// ms.
	EXPECT_LT(Clock::now() - start, 500ms);
	// Released long before the probe's wait ends: it still saw a suppression.
	std::this_thread::sleep_for(100ms);
	release();

	// Sleeps until 1800 ms after the probe, 300 ms past its wait. The next probe is due at about
	// 1610 ms and could close the device at about 3110 ms, so the device must still be open here.
	std::this_thread::sleep_for(1500ms + 300ms - (Clock::now() - probed));
	EXPECT_TRUE(device->isOpen());
	EXPECT_EQ(disconnects(), 0u);
	// Watched on: the next window probes again and closes it.
	ASSERT_TRUE(eventually([&] { return !device->isOpen(); }, 4s));
	EXPECT_EQ(simulated->count(statusRequest), 2u);
	device->heartbeatThread.join();
	EXPECT_EQ(disconnects(), 1u);
}

TEST_F(DeviceHeartbeatTest, UserCloseDuringAProbeEndsTheHeartbeatWithoutAnEvent) {
	silenceTheDevice();
	auto device = openDevice({.grace = 0ms});
	ASSERT_TRUE(simulated->waitFor(statusRequest, 2s));
	// Success means that this call did the closing, so the heartbeat has nothing left to report.
	EXPECT_TRUE(device->close());
	// The heartbeat wakes from its 3.5 s wait at once.
	const auto start = Clock::now();
	// close() leaves the thread joinable; the time spent here shows whether the sleeping heartbeat
	// was woken or slept out its wait.
	device->heartbeatThread.join();
	EXPECT_LT(Clock::now() - start, 1s);
	EXPECT_EQ(disconnects(), 0u);
	EXPECT_EQ(extension->closes, 1);
}

TEST_F(DeviceHeartbeatTest, DestroyingADeviceDuringAProbeDoesNotWaitForIt) {
	silenceTheDevice();
	auto device = openDevice({.grace = 0ms});
	ASSERT_TRUE(simulated->waitFor(statusRequest, 2s));
	const auto start = Clock::now();
	// Destruction has to end the heartbeat thread on the way; sleeping out the answer wait would
	// take about 3.5 s and miss the bound below.
	device.reset();
	EXPECT_LT(Clock::now() - start, 1s);
	EXPECT_EQ(disconnects(), 0u);
}

TEST_F(DeviceHeartbeatTest, AnOnlineSilentDeviceIsTakenOfflineAsItIsClosed) {
	silenceTheDevice();
	auto device = openDevice({.grace = 0ms, .probeAnswer = 300ms});
	// Sets the flag by hand, without the exchange for going online. It must happen before the
	// close, which is due about 410 ms after opening.
	device->online = true;
	ASSERT_TRUE(eventually([&] { return !device->isOpen(); }, 3s));
	device->heartbeatThread.join();
	EXPECT_FALSE(device->isOnline());
	EXPECT_EQ(extension->offlines, 1);
	EXPECT_EQ(disconnects(), 1u);
}

// User closes racing the heartbeat's close, with message callbacks that take
// and release suppressions all the while. Whichever close comes first closes
// the device; the other does nothing, and the heartbeat reports only its own.
TEST_F(DeviceHeartbeatTest, UserAndHeartbeatClosesNeverOverlapAndNeverHang) {
	silenceTheDevice();
	auto device = make();
	// With 5 ms of quiet and 20 ms for the answer, the heartbeat closes about 25 ms after the last
	// traffic. The rounds sleep 0 to 39 ms, so the user's close lands before, near and after that
	// moment.
	device->heartbeatTiming = {.grace = 0ms, .quiet = 5ms, .probeAnswer = 20ms};
	std::atomic<int> suppressions{0};
	auto everything = std::make_shared<MessageFilter>();
	everything->includeInternalInAny = true;
	device->com->addMessageCallback(std::make_shared<MessageCallback>(
	    [&](std::shared_ptr<Message>) {
		    // Takes a suppression and releases it at once, on whichever thread delivers the
		    // message, so a close that holds a lock this needs would hang.
		    device->suppressDisconnects()();
		    suppressions++;
	    },
	    everything));

	int userClosed = 0;
	int heartbeatClosed = 0;
	// Runs apart from the test thread so that a deadlock shows up as an expired wait_for() below.
	auto run = std::async(std::launch::async, [&] {
		for (int round = 0; round < 60; round++) {
			SCOPED_TRACE(round);
			EventManager::GetInstance().discard();
			ASSERT_TRUE(device->open());
			// Traffic that the callbacks see while the heartbeat may be closing.
			auto traffic = std::async(std::launch::async, [&] {
				// The results are ignored because the device may already be closed when these are
				// sent.
				for (uint32_t id = 1; id <= 3; id++)
					simulated->sendRecord(Can(id));
			});
			std::this_thread::sleep_for(std::chrono::milliseconds(round % 40));
			const bool closed = device->close();
			traffic.wait();
			// Waits for the heartbeat to finish reporting, so that its event is counted in this
			// round and not in the next.
			device->heartbeatThread.join();
			EXPECT_FALSE(device->isOpen());
			if (closed) {
				userClosed++;
				EXPECT_EQ(disconnects(), 0u);
			} else {
				heartbeatClosed++;
				EXPECT_EQ(disconnects(), 1u);
				// The losing close returns false without reporting that the device was already
				// closed.
				EXPECT_EQ(EventManager::GetInstance().count(
				              EventFilter(APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Any)),
				          0u);
			}
		}
	});
	ASSERT_EQ(run.wait_for(120s), std::future_status::ready) << "closing hung";
	run.get();
	// A failed assertion inside a round leaves the lambda early, and the sum then falls short of
	// 60.
	EXPECT_EQ(userClosed + heartbeatClosed, 60);
	EXPECT_GT(suppressions, 0);
	RecordProperty("userClosed", userClosed);
	RecordProperty("heartbeatClosed", heartbeatClosed);
}

TEST_F(DeviceHeartbeatTest, StatusRecordsAreKeptAndDeviceStatusGoesToTheModel) {
	auto device = openDevice({});
	Bytes status(26, 0);
	// 0x06 is binary 110: bits 1 and 2 set, bit 0 clear.
	status[4] = 0x06;
	ASSERT_TRUE(simulated->sendToHost(sim::netid::ResetStatus, status));
	ASSERT_TRUE(eventually([&] { return device->getLatestResetStatus() != nullptr; }, 2s));
	// Holding this pointer keeps the first record alive, so its address cannot be reused and
	// comparing pointers below reliably shows a replacement.
	const auto first = device->getLatestResetStatus();
	EXPECT_TRUE(first->byte4Bit1);
	EXPECT_TRUE(first->byte4Bit2);

	// A record with every flag clear replaces it all the same.
	ASSERT_TRUE(simulated->sendToHost(sim::netid::ResetStatus, Bytes(26, 0)));
	ASSERT_TRUE(eventually([&] { return device->getLatestResetStatus() != first; }, 2s));
	EXPECT_FALSE(device->getLatestResetStatus()->byte4Bit1);
	EXPECT_FALSE(device->getLatestResetStatus()->byte4Bit2);

	// Taken before sending, so the later comparison shows growth from here on and not earlier
	// traffic.
	const int offered = extension->messages;
	ASSERT_TRUE(simulated->sendToHost(sim::netid::DeviceStatus, Bytes{1, 2, 3, 4}));
	ASSERT_TRUE(eventually([&] { return !device->deviceStatus().empty(); }, 2s));
	EXPECT_EQ(device->deviceStatus()[0]->data, (Bytes{1, 2, 3, 4}));
	// Every message is offered to the extensions as well.
	ASSERT_TRUE(eventually([&] { return extension->messages > offered; }, 2s));

	// The kept record outlives a close and a new open.
	ASSERT_TRUE(device->close());
	ASSERT_TRUE(device->open());
	EXPECT_TRUE(device->getLatestResetStatus());
	EXPECT_TRUE(device->close());
}

std::shared_ptr<CANMessage> MiscRecord(uint32_t id, size_t length) {
	auto message = std::make_shared<CANMessage>();
	message->network = Network(Network::NetID::ARVEX);
	message->arbitrationId = id;
	message->data.assign(length, 0);
	return message;
}

TEST_F(DeviceHeartbeatTest, MiscPinReadingsComeFromRecord0x103) {
	// Never opened: the record goes straight to the handler, so the readings can be checked when
	// the call returns, without polling or locking.
	auto device = make();
	auto record = MiscRecord(0x103, 34);
	// Analog readings are 16 bits, low byte first. Bytes 24 and 25 give 100, or about 1.0155 after
	// scaling; bytes 26 and 27 give 0x0100 = 256, or about 2.5997.
	record->data[24] = 0x64; // 100
	record->data[26] = 0x00;
	record->data[27] = 0x01; // 256
	record->data[28] = 0x01;
	record->data[29] = 0xFE; // only bit 0 counts
	record->data[30] = 0x03;
	record->data[31] = 0x00;
	device->handleArvexMessage(record);
	EXPECT_DOUBLE_EQ(*device->ioAnalog[0], 100 * 0.01015511);
	EXPECT_DOUBLE_EQ(*device->ioAnalog[1], 256 * 0.01015511);
	// Bytes 28 to 31 fill entries 0, 1, 4 and 5. Entries 2 and 3 have no source in this record and
	// stay empty, which is different from false.
	const std::array<std::optional<bool>, 6> pins = {true, false, std::nullopt, std::nullopt, true, false};
	EXPECT_EQ(device->ioMisc, pins);
	EXPECT_EQ(EventManager::GetInstance().count(), 0u);

	// Too short: reported, and the readings keep their values; another id is
	// not a reading at all.
	struct Case {
		uint32_t id;
		size_t length;
		size_t reports;
	};
	// 33 bytes is one short of the accepted 34, and an empty record must not be read at all. The
	// long record with another id produces no report.
	for (const Case c : {Case{0x103, 33, 1}, Case{0x104, 64, 0}, Case{0x103, 0, 1}}) {
		SCOPED_TRACE(testing::Message() << std::hex << c.id << " with " << std::dec << c.length);
		EventManager::GetInstance().discard();
		auto other = MiscRecord(c.id, c.length);
		// All ones would change the readings if any byte were decoded, so unchanged values show
		// that the record was refused whole.
		std::fill(other->data.begin(), other->data.end(), 0xFF);
		device->handleArvexMessage(other);
		EXPECT_EQ(EventManager::GetInstance().count(
		              EventFilter(APIEvent::Type::PacketDecodingError, APIEvent::Severity::Warning)),
		          c.reports);
		EXPECT_DOUBLE_EQ(*device->ioAnalog[0], 100 * 0.01015511);
		EXPECT_EQ(device->ioMisc, pins);
	}
}

TEST_F(DeviceHeartbeatTest, MiscPinReadingsArriveFromTheDevicesInternalRecords) {
	auto device = openDevice({});
	sim::CanRecord record;
	record.netId = sim::netid::Arvex;
	record.arbitrationId = 0x103;
	// 48 bytes do not fit a classic CAN frame, which carries at most 8.
	record.canFd = true;
	record.data.assign(48, 0);
	record.data[26] = 0x10;
	record.data[30] = 0x01;
	ASSERT_TRUE(simulated->sendRecord(record));
	ASSERT_TRUE(eventually(
	    [&] {
		    // The record arrives while this thread polls, so the reading is checked under the lock
		    // that guards it.
		    std::lock_guard lock(device->ioMutex);
		    return device->ioAnalog[1].has_value();
	    },
	    2s));
	std::lock_guard lock(device->ioMutex);
	// Bytes 26 and 27 hold 0x0010 = 16, which scales to about 0.1625.
	EXPECT_DOUBLE_EQ(*device->ioAnalog[1], 16 * 0.01015511);
	EXPECT_EQ(device->ioMisc[4], true);
	EXPECT_EQ(device->ioMisc[0], false);
}

} // namespace
} // namespace velnor::test
