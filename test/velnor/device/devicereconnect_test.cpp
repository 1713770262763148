/*
 * Exercises reconnect(), which repeats the transport search until a record with the device's
 * serial opens or the time runs out, after which the same device object carries on with the new
 * driver. The findings shared by the fixture and its drivers stand in for what a search would see,
 * so a test lists its records before it calls reconnect. Labels tell which record's driver is in
 * use, with 0 for the first one.
 */
#include "test/velnor/device/onlinedevice.h"
#include "velnor/communication/message/canmessage.h"

#include <limits>
#include <mutex>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;

// What the transport's search finds now, and how often it was run.
struct Findings {
	// Guards records only; searches is atomic, so tests read it without the lock.
	std::mutex mutex;
	std::vector<FoundDevice> records;
	std::atomic<int> searches{0};
};

// A simulated link whose transport search reports the test's findings; each
// driver carries the label of the record that made it.
class FindableDriver : public sim::SimulatedDriver {
public:
	FindableDriver(const EventReporter& report, std::shared_ptr<sim::SimulatedDevice> device,
	               std::shared_ptr<Findings> findings, int label)
	    : SimulatedDriver(report, std::move(device)), findings(std::move(findings)), label(label) {}

	std::function<void(std::vector<FoundDevice>&)> getFinder() override {
		// The finder holds its own reference to the findings, so it still works after the driver
		// that made it is gone.
		return [findings = findings](std::vector<FoundDevice>& found) {
			findings->searches++;
			std::lock_guard lock(findings->mutex);
			found.insert(found.end(), findings->records.begin(), findings->records.end());
		};
	}

	std::shared_ptr<Findings> findings;
	const int label;
};

class DeviceReconnectTest : public OnlineDeviceTest {
protected:
	DriverFactory factory(int label, bool refuseOpen = false) {
		// Whatever the label, the driver leads to the same simulated device, just as a real one
		// would be found again. The lambda keeps the fixture's pointer, so it must not outlive the
		// fixture.
		return [this, label, refuseOpen](EventReporter report, teskdevice_t&) {
			auto driver = std::make_unique<FindableDriver>(report, simulated, findings, label);
			driver->refuseOpen = refuseOpen;
			return driver;
		};
	}

	void listRecord(const std::string& recordSerial, int label, bool refuseOpen = false) {
		FoundDevice found = makeFoundDevice(recordSerial);
		found.makeDriver = factory(label, refuseOpen);
		std::lock_guard lock(findings->mutex);
		findings->records.push_back(found);
	}

	std::shared_ptr<TestModel> reconnectable() { return onlineDevice({}, factory(0)); }

	// The cast is unchecked: it holds only for devices whose driver came from factory().
	static int label(TestModel& device) { return static_cast<FindableDriver&>(*device.com->driver).label; }

	static bool answers(TestModel& device) { return device.com->getSerialNumberSync(1s) != nullptr; }

	std::shared_ptr<Findings> findings = std::make_shared<Findings>();
};

TEST_F(DeviceReconnectTest, ADeviceThatComesBackAtOnceIsOpenAgainAndOffline) {
	auto device = reconnectable();
	listRecord(serial, 1);
	ASSERT_TRUE(device->reconnect(2s, 100ms));
	EXPECT_EQ(findings->searches, 1);
	EXPECT_EQ(label(*device), 1);
	EXPECT_TRUE(device->isOpen());
	EXPECT_FALSE(device->isOnline());
	EXPECT_FALSE(simulated->state().networkEnabled);
	// Its callbacks stayed registered, so replies reach the same object.
	EXPECT_TRUE(answers(*device));
	ASSERT_TRUE(device->goOnline());
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceReconnectTest, ADeviceThatNeverComesBackIsSearchedForUntilTheTimeOut) {
	struct Case {
		std::chrono::milliseconds interval;
		int fewestSearches;
		int mostSearches;
	};
	// With 100 ms between searches, 400 ms leave room for about four or five, at 0, 100, 200, 300
	// and perhaps 400 ms; 3 to 6 allow for timing. Without a pause the count depends on the
	// machine, so only a minimum is set.
	for (const Case c : {Case{100ms, 3, 6}, Case{0ms, 20, std::numeric_limits<int>::max()}}) {
		SCOPED_TRACE(c.interval.count());
		findings->searches = 0;
		auto device = reconnectable();
		// A record of another device is no match.
		listRecord("SD0002", 1);
		const auto start = std::chrono::steady_clock::now();
		EXPECT_FALSE(device->reconnect(400ms, c.interval));
		const auto took = std::chrono::steady_clock::now() - start;
		EXPECT_GE(took, 400ms);
		EXPECT_LT(took, 1s);
		EXPECT_GE(findings->searches, c.fewestSearches);
		EXPECT_LE(findings->searches, c.mostSearches);
		// After a failed reconnect the device stays closed and still holds its first driver.
		EXPECT_FALSE(device->isOpen());
		EXPECT_EQ(label(*device), 0);
		std::lock_guard lock(findings->mutex);
		findings->records.clear();
	}
}

TEST_F(DeviceReconnectTest, TheFirstMatchingRecordThatOpensWins) {
	auto device = reconnectable();
	// Record 1 matches but its driver refuses to open, so the search moves on to 2; 3 would open
	// as well but is not needed any more.
	listRecord(serial, 1, true);
	listRecord(serial, 2);
	listRecord(serial, 3);
	ASSERT_TRUE(device->reconnect(2s, 100ms));
	EXPECT_EQ(label(*device), 2);
	EXPECT_TRUE(answers(*device));
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceReconnectTest, AFiveCharacterSerialMatchesOnlyItself) {
	// An older device's decimal serial.
	serial = "12345";
	simulated->updateProfile([](sim::DeviceProfile& profile) { profile.serial = "12345"; });
	auto device = reconnectable();
	// Listed first, so a comparison of only the first five characters would end at label 1.
	listRecord("123456", 1);
	listRecord("12345", 2);
	ASSERT_TRUE(device->reconnect(2s, 100ms));
	EXPECT_EQ(label(*device), 2);
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceReconnectTest, PausedReadsArePausedAgainAfterwards) {
	auto device = reconnectable();
	listRecord(serial, 1);
	device->com->pauseReads();
	ASSERT_TRUE(device->reconnect(2s, 100ms));
	EXPECT_TRUE(device->com->readsArePaused());
	EXPECT_FALSE(device->com->getSerialNumberSync(200ms));
	device->com->resumeReads();
	EXPECT_TRUE(answers(*device));
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceReconnectTest, AClosedDeviceIsNotReconnected) {
	auto device = reconnectable();
	listRecord(serial, 1);
	ASSERT_TRUE(device->close());
	// A matching record is listed, so the refusal comes from the closed state alone, before a
	// search is run.
	EXPECT_FALSE(device->reconnect(1s, 100ms));
	EXPECT_EQ(findings->searches, 0);
	EXPECT_FALSE(device->isOpen());
}

// Threads that send while the driver is swapped see the old driver or the
// new one; what fails during the swap says why.
TEST_F(DeviceReconnectTest, SendersRunThroughTheSwap) {
	TestModelOptions options;
	options.txNetworks = {Network::NetID::DWCAN_01};
	auto device = onlineDevice(options, factory(0));
	listRecord(serial, 1);
	std::atomic<bool> stop{false};
	std::atomic<int> silentFailures{0};
	std::atomic<int> sent{0};
	const auto sender = [&](const std::function<bool()>& send) {
		return std::thread([&, send] {
			// The thread has its own copy of send, because the caller's temporary is gone once
			// sender returns. stop and the counters are shared by reference, so they must live
			// until the joins below.
			while (!stop) {
				if (send()) {
					sent++;
				} else if (EventManager::GetInstance().getLastError().getType() == APIEvent::Type::NoErrorFound) {
					silentFailures++;
				}
				std::this_thread::sleep_for(100us);
			}
		});
	};
	auto frame = std::make_shared<CANMessage>();
	frame->network = Network(Network::NetID::DWCAN_01);
	frame->data = {1};
	auto transmitter = sender([&] { return device->transmit(frame); });
	auto commander = sender([&] { return device->com->sendCommand(Command::NetworkCommunicationKeepAlive); });

	for (int round = 0; round < 5; round++) {
		ASSERT_TRUE(device->reconnect(2s, 10ms));
		// reconnect leaves the device offline, so each round has to go online again.
		ASSERT_TRUE(device->goOnline());
	}
	// Counted from after the last swap: more than ten new successes show that sending works with
	// the final driver.
	const int before = sent;
	ASSERT_TRUE(eventually([&] { return sent > before + 10; }));
	stop = true;
	transmitter.join();
	commander.join();
	EXPECT_EQ(silentFailures, 0);
	EXPECT_TRUE(device->close());
}

} // namespace
} // namespace velnor::test
