// Polling, transmit and reconnect of a real device model, found and reached
// through the fake sharing daemon. These tests bind the daemon's fixed
// discovery port, so they run one at a time on a loopback of their own.

#include "test/doubles/fakepivotd.h"
#include "velnor/api/eventmanager.h"
#include "velnor/api/finderdefaults.h"
#include "velnor/api/velnorcpp.h"
#include "velnor/communication/message/canmessage.h"
#include "velnor/communication/message/ethernetmessage.h"
#include "velnor/communication/message/linmessage.h"
#include "velnor/communication/message/networkmutexmessage.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <gtest/gtest.h>
#include <thread>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using NetID = Network::NetID;
using Messages = std::vector<std::shared_ptr<Message>>;

const std::string boxSerial = "K30002";

// Each test starts with one simulated box that the fake daemon offers, already found by the normal
// search, opened and online. `daemon` and `simulated` act on the far side of the connection, and
// `device` is the object under test.
class DeviceDaemonTest : public ::testing::Test {
protected:
	void SetUp() override {
		EventManager::ResetInstance();
		unsetenv("LIBVELNOR_USE_PIVOTD");
		// Each client of the shared box gets an id of its own.
		sim::DeviceProfile profile;
		profile.newClientIdPerRequest = true;
		simulated = daemon.addDevice(boxSerial, profile);
		ASSERT_TRUE(simulated);
		ASSERT_TRUE(daemon.startWithin(10s)) << "the daemon port is taken";
		const auto found = FindAllDevices();
		ASSERT_EQ(found.size(), 1u);
		device = found[0];
		ASSERT_TRUE(device->open());
		ASSERT_TRUE(device->goOnline());
	}

	void TearDown() override {
		// A test can end with the device already closed, as after a reconnect that was given up;
		// there is nothing left to close then.
		if (device && device->isOpen()) {
			EXPECT_TRUE(device->close());
		}
	}

	// Repeats one CAN record `count` times. 40 ticks are 1 us, so a tick is 25 ns, and the first
	// record comes at tick 40: record number n, counted from 1, carries the timestamp n * 1000 ns.
	static sim::StreamSpec canStream(size_t count) {
		sim::CanRecord can;
		can.arbitrationId = 0x321;
		can.data = {1, 2, 3, 4};
		sim::StreamSpec spec;
		spec.records = {can};
		spec.count = count;
		spec.firstTick = 40;
		spec.ticksPerRecord = 40; // 1 us apart
		return spec;
	}

	// Takes messages until `count` came or nothing more comes for a second.
	Messages pollFrames(size_t count) {
		Messages all;
		Messages taken;
		while (all.size() < count) {
			// The 0 sets no limit, so one call can bring many messages, and the result can hold
			// more than `count` because whole batches are added.
			if (!device->getMessages(taken, 0, 1s) || taken.empty())
				break;
			all.insert(all.end(), taken.begin(), taken.end());
		}
		return all;
	}

	// Checks before it waits, so a condition that already holds costs no delay; after five seconds
	// it gives up with false. It holds no lock while calling `done`, which has to lock what it
	// reads.
	static bool eventually(const std::function<bool()>& done) {
		const auto deadline = std::chrono::steady_clock::now() + 5s;
		while (!done()) {
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			std::this_thread::sleep_for(2ms);
		}
		return true;
	}

	// Declared first and so destroyed last, after the members that work with it.
	sim::FakePivotd daemon;
	std::shared_ptr<sim::SimulatedDevice> simulated;
	std::shared_ptr<Device> device;
};

TEST_F(DeviceDaemonTest, APollerReceivesStreamedFrames) {
	// Polling has to be on before the stream starts, or the first frames would have no queue to go
	// to.
	ASSERT_TRUE(device->enableMessagePolling(MessageFilter(NetID::DWCAN_01)));
	ASSERT_TRUE(simulated->streamBusRecords(canStream(500)));
	const auto frames = pollFrames(500);
	ASSERT_EQ(frames.size(), 500u);
	for (size_t i = 0; i < frames.size(); i++) {
		const auto can = std::dynamic_pointer_cast<CANMessage>(frames[i]);
		ASSERT_TRUE(can);
		EXPECT_EQ(can->arbitrationId, 0x321u);
		// In the order sent: 1 us apart from the first on.
		EXPECT_EQ(can->timestamp, (i + 1) * 1000);
	}
	EXPECT_TRUE(device->disableMessagePolling());
}

TEST_F(DeviceDaemonTest, AQueueAtItsLimitKeepsTheNewestAndWarnsOncePerDrop) {
	ASSERT_EQ(device->pollingMessageLimit, 20000u);
	ASSERT_TRUE(device->enableMessagePolling(MessageFilter(NetID::DWCAN_01)));
	std::atomic<size_t> seen{0};
	// Counts frames without reading the queue, since fetching them would empty it and the limit
	// might never be reached.
	device->com->addMessageCallback(
	    std::make_shared<MessageCallback>(MessageFilter(NetID::DWCAN_01), [&](std::shared_ptr<Message>) { seen++; }));
	ASSERT_TRUE(simulated->streamBusRecords(canStream(20001)));
	const auto deadline = std::chrono::steady_clock::now() + 20s;
	while (seen < 20001 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(5ms);
	ASSERT_EQ(seen, 20001u);

	EXPECT_EQ(EventManager::GetInstance().count(EventFilter(APIEvent::Type::PollingMessageOverflow)), 1u);
	Messages taken;
	ASSERT_TRUE(device->getMessages(taken, 0, 0ms));
	ASSERT_EQ(taken.size(), 20000u);
	// The first frame was the one dropped.
	EXPECT_EQ(taken.front()->timestamp, 2000u);
	EXPECT_EQ(taken.back()->timestamp, 20001u * 1000);
}

TEST_F(DeviceDaemonTest, TransmittedFramesArriveAsTheBusCarriesThem) {
	auto can = std::make_shared<CANMessage>();
	can->network = Network(NetID::DWCAN_01);
	can->arbitrationId = 0x123;
	can->data = {0xA1, 0xA2, 0xA3};
	auto fd = std::make_shared<CANMessage>();
	fd->network = Network(NetID::DWCAN_02);
	fd->arbitrationId = 0x1ABCDEF5;
	fd->extended = true;
	fd->canFd = true;
	fd->data.assign(64, 0x5A);
	auto lin = std::make_shared<LINMessage>();
	lin->network = Network(NetID::LIN_01);
	lin->kind = LINMessageKind::HeaderAndData;
	lin->id = 0x21;
	lin->data = {1, 2, 3, 4, 5, 6, 7, 8};
	auto ethernet = std::make_shared<EthernetMessage>();
	ethernet->network = Network(NetID::ETHERNET_01);
	ethernet->data.assign(100, 0xE7);
	ethernet->noPadding = true;
	const std::vector<std::shared_ptr<Frame>> frames = {can, fd, lin, ethernet};

	// Listed in the order of `frames` and compared by position, so frames that overtake one
	// another fail too. Fields not set here must have their default on the bus as well.
	std::vector<sim::BusFrame> expected(4);
	expected[0].netId = 1;
	expected[0].arbitrationId = 0x123;
	expected[0].dlc = 3;
	expected[0].data = {0xA1, 0xA2, 0xA3};
	expected[1].netId = 42;
	expected[1].arbitrationId = 0x1ABCDEF5;
	expected[1].extended = true;
	expected[1].canFd = true;
	// CAN FD codes lengths above 8 in steps, and 15 is the code for 64 bytes.
	expected[1].dlc = 15;
	expected[1].data.assign(64, 0x5A);
	expected[2].bus = sim::Bus::LIN;
	expected[2].netId = 16;
	// The identifier goes out with two parity bits on top: by the LIN rules 0x21 becomes 0x61.
	expected[2].protectedId = sim::linProtectedId(0x21);
	expected[2].header = true;
	expected[2].data = {1, 2, 3, 4, 5, 6, 7, 8};
	expected[2].checksum = sim::linChecksum(lin->data, false, 0);
	expected[3].bus = sim::Bus::Ethernet;
	expected[3].netId = 93;
	expected[3].data.assign(100, 0xE7);

	// The same frames go out twice: without a client id in the plain form, then with one as
	// transmit-message records that carry it. What reaches the bus must be equal in both.
	for (const std::optional<uint32_t> clientId : {std::optional<uint32_t>{}, std::optional<uint32_t>{0x01020304}}) {
		SCOPED_TRACE(clientId ? "as transmit-message records" : "in the plain form");
		device->setClientId(clientId);
		// The frames of the first round would otherwise satisfy the wait of the second.
		simulated->transmitted().clear();
		ASSERT_TRUE(device->transmit(frames));
		ASSERT_TRUE(simulated->transmitted().waitForFrames(frames.size(), 5s));
		const auto sent = simulated->transmitted().frames();
		ASSERT_EQ(sent.size(), frames.size());
		for (size_t i = 0; i < sent.size(); i++) {
			SCOPED_TRACE(i);
			EXPECT_EQ(sent[i].frame, expected[i]);
			EXPECT_EQ(sent[i].asTransmitMessage, clientId.has_value());
			EXPECT_EQ(sent[i].clientId, clientId.value_or(0));
		}
	}
	device->setClientId(std::nullopt);
}

TEST_F(DeviceDaemonTest, AfterARestartOnNewPortsTrafficResumesOnTheSameObject) {
	const auto endSuppression = device->suppressDisconnects();
	ASSERT_TRUE(device->enableMessagePolling(MessageFilter(NetID::DWCAN_01)));
	const auto oldPort = daemon.controlPort(boxSerial);

	// A thread keeps transmitting through the restart and the reconnect.
	std::atomic<bool> stop{false};
	std::atomic<int> sentAfter{0};
	std::atomic<bool> reconnected{false};
	std::thread sender([&] {
		auto can = std::make_shared<CANMessage>();
		can->network = Network(NetID::DWCAN_01);
		can->data = {7};
		while (!stop) {
			// Transmits may fail while the device is away and are simply tried again. Only those
			// that succeed after `reconnected` is set count.
			if (device->transmit(can) && reconnected)
				sentAfter++;
			std::this_thread::sleep_for(1ms);
		}
	});

	ASSERT_TRUE(daemon.relistDevice(boxSerial));
	EXPECT_NE(daemon.controlPort(boxSerial), oldPort);
	ASSERT_TRUE(eventually([&] { return device->isDisconnected(); }));
	ASSERT_TRUE(device->reconnect(5s, 100ms));
	// Reconnecting opens the device again but leaves it offline, so going online is a step of its
	// own. Polling is not enabled a second time; the registration from before the restart has to
	// go on working.
	EXPECT_FALSE(device->isOnline());
	ASSERT_TRUE(device->goOnline());
	reconnected = true;

	ASSERT_TRUE(simulated->streamBusRecords(canStream(100)));
	EXPECT_EQ(pollFrames(100).size(), 100u);
	ASSERT_TRUE(eventually([&] { return sentAfter > 10; }));
	stop = true;
	sender.join();
	endSuppression();
}

TEST_F(DeviceDaemonTest, ADeviceThatNeverComesBackIsGivenUpAtTheTimeOut) {
	const auto endSuppression = device->suppressDisconnects();
	daemon.unlistDevice(boxSerial);
	ASSERT_TRUE(eventually([&] { return device->isDisconnected(); }));
	const auto start = std::chrono::steady_clock::now();
	EXPECT_FALSE(device->reconnect(1s, 200ms));
	const auto took = std::chrono::steady_clock::now() - start;
	// It may not give up before the second is over; the upper bound leaves room for a last attempt
	// and a slow machine.
	EXPECT_GE(took, 1s);
	EXPECT_LT(took, 3s);
	EXPECT_FALSE(device->isOpen());
	endSuppression();
}

TEST_F(DeviceDaemonTest, TwoClientsOfOneDeviceSeeEachOthersLocks) {
	// Online, the first client holds a shared lock on its transmit networks.
	ASSERT_EQ(device->transmitClientId(), std::optional<uint32_t>(1));

	// A second client of the same box, as another program would open it.
	DeviceFinder otherProgram(DefaultFinderTransports(), DefaultFinderModels());
	const auto found = otherProgram.findAll();
	ASSERT_EQ(found.size(), 1u);
	const auto second = found[0];
	ASSERT_NE(second, device);
	ASSERT_TRUE(second->open());
	const auto status = second->getNetworkMutexStatus(NetID::DWCAN_01);
	ASSERT_TRUE(status);
	EXPECT_EQ(status->clientId, std::optional<uint32_t>(1));
	EXPECT_EQ(status->event, std::optional<uint8_t>(NetworkMutexMessage::EventAcquired));

	ASSERT_TRUE(second->goOnline());
	ASSERT_EQ(second->transmitClientId(), std::optional<uint32_t>(2));
	// Shared with the first client, so not exclusively.
	EXPECT_FALSE(second->lockNetworks({NetID::DWCAN_01}, 0, 0, NetworkMutexType::TxExclusive, {}));

	// Guards `events`, which the callback can fill while the test thread reads it.
	std::mutex eventsMutex;
	std::vector<std::shared_ptr<NetworkMutexMessage>> events;
	const auto watching =
	    second->lockNetworks({NetID::LIN_01}, 0, 0, NetworkMutexType::Shared, [&](std::shared_ptr<Message> message) {
		    std::lock_guard lock(eventsMutex);
		    events.push_back(std::dynamic_pointer_cast<NetworkMutexMessage>(message));
	    });
	ASSERT_TRUE(watching);

	ASSERT_TRUE(device->goOffline());
	const auto releasedByFirst = [&] {
		std::lock_guard lock(eventsMutex);
		// An entry is null where a message was of another kind. The watcher locked LIN_01 but is
		// also told about other networks, such as the release on DWCAN_01 looked for here.
		return std::any_of(events.begin(), events.end(), [](const auto& event) {
			return event && event->event == NetworkMutexMessage::EventReleased && event->clientId == 1u &&
			       event->networks.count(NetID::DWCAN_01) == 1;
		});
	};
	EXPECT_TRUE(eventually(releasedByFirst));
	const auto after = second->getNetworkMutexStatus(NetID::DWCAN_01);
	ASSERT_TRUE(after);
	// The second client took its own shared lock on going online, so it is the holder left once
	// the first has released.
	EXPECT_EQ(after->clientId, std::optional<uint32_t>(2));

	// The callback refers to locals of this test, so it has to go before they do.
	second->com->removeMessageCallback(*watching);
	EXPECT_TRUE(second->close());
}

} // namespace
} // namespace velnor::test
