// The raw-Ethernet transport over a real link: a veth pair in the test's own
// network namespace, the simulated device at its far end. Discovery
// broadcasts on every interface, so these tests run only where the process
// sees no interface but its loopback (and skip elsewhere).
#include "test/doubles/rawethernetdevice.h"
#include "test/doubles/vethpair.h"
#include "test/velnor/platform/posix/closeflushtesting.h"
#include "test/velnor/platform/posix/drivertesting.h"
#include "test/velnor/platform/posix/pivotdtesting.h"
#include "velnor/communication/macprefix.h"
#include "velnor/platform/posix/pcap.h"

#include <ctime>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using velnor::testing::ReadFromRing;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using MAC = PCAP::MACAddress;

constexpr MAC HostMAC{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
// The device's interface has an address of its own; the device speaks from
// the maker's prefix and the three bytes its handle keeps.
constexpr MAC DeviceEndMAC{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
constexpr MAC DeviceMAC{MakerMACPrefix[0], MakerMACPrefix[1], MakerMACPrefix[2], 0x12, 0x34, 0x56};
constexpr const char* Serial = "KF0001";

Bytes pattern(size_t size) {
	Bytes bytes(size);
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
	return bytes;
}

double processCpuSeconds() {
	timespec now{};
	::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

class PCAPLinkTest : public ::testing::Test {
protected:
	void SetUp() override {
		testing::ResetEvents();
		if (!sim::PrivateNetwork())
			GTEST_SKIP() << "needs a network namespace of its own (unshare -rn), as discovery broadcasts";
		link = sim::VethPair::Create("vhost0", HostMAC, "vdev0", DeviceEndMAC);
		ASSERT_TRUE(link) << "cannot make a veth pair";
		sim::DeviceProfile profile;
		profile.serial = Serial;
		far = std::make_unique<sim::RawEthernetDevice>("vdev0", DeviceMAC, std::make_shared<sim::SimulatedDevice>(profile));
		ASSERT_TRUE(far->start());
	}

	// The record of the simulated device, found as the finder finds it.
	FoundDevice findDevice() {
		std::vector<FoundDevice> found;
		PCAP::Find(found);
		for (const auto& record : found)
			if (std::string(record.serial) == Serial)
				return record;
		ADD_FAILURE() << "the device was not found";
		return {};
	}

	std::unique_ptr<Driver> openDriver() {
		const FoundDevice found = findDevice();
		if (!found.makeDriver)
			return nullptr;
		record = teskdevice_t(found, 0);
		auto driver = found.makeDriver(
		    [this](APIEvent::Type type, APIEvent::Severity) {
			    std::lock_guard lock(eventsMutex);
			    events.push_back(type);
		    },
		    record);
		EXPECT_TRUE(driver->open());
		return driver;
	}

	std::vector<APIEvent::Type> reported() {
		std::lock_guard lock(eventsMutex);
		return events;
	}

	std::unique_ptr<sim::VethPair> link;
	std::unique_ptr<sim::RawEthernetDevice> far;
	teskdevice_t record;
	std::mutex eventsMutex;
	std::vector<APIEvent::Type> events;
};

TEST_F(PCAPLinkTest, FindsTheDeviceBehindTheInterfaceItAnswersOn) {
	const FoundDevice found = findDevice();
	ASSERT_TRUE(found.makeDriver);
	const uint32_t index = uint32_t(found.handle) >> 24;
	ASSERT_LT(index, PCAP::knownInterfaces.size());
	EXPECT_EQ(PCAP::knownInterfaces[index].name, "vhost0");
	EXPECT_EQ(PCAP::knownInterfaces[index].macAddress, HostMAC);
	EXPECT_EQ(uint32_t(found.handle) & 0xFFFFFF, 0x123456u);

	const auto frames = far->framesFromHost();
	ASSERT_FALSE(frames.empty());
	const Bytes request = PCAP::DiscoveryFrame(HostMAC);
	ASSERT_GE(frames[0].size(), request.size());
	EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + long(request.size())), request);
}

TEST_F(PCAPLinkTest, ABigWriteReachesTheDeviceWholeInNumberedPieces) {
	const auto driver = openDriver();
	ASSERT_TRUE(driver);
	far->clearFramesFromHost();

	// A frame for a bus in the network long form: [AA 0C][u16 p + 7][u16 NetID][p bytes].
	const Bytes data = pattern(3001);
	Bytes packet(6 + data.size() + 1);
	const size_t length = data.size() + 7;
	const uint8_t header[] = {0xAA, 0x0C, uint8_t(length), uint8_t(length >> 8), 0x01, 0x00};
	std::copy(std::begin(header), std::end(header), packet.begin());
	std::copy(data.begin(), data.end(), packet.begin() + 6);
	packet.back() = 0x41;
	ASSERT_TRUE(driver->write(packet));

	const auto deadline = Clock::now() + 10s;
	std::optional<sim::HostMessage> transmitted;
	while (!transmitted && Clock::now() < deadline) {
		for (const auto& message : far->device()->received())
			if (message.kind == sim::HostMessage::Kind::Transmit)
				transmitted = message;
		std::this_thread::sleep_for(10ms);
	}
	ASSERT_TRUE(transmitted) << "the device got no frame";
	EXPECT_EQ(transmitted->netId, 1);
	EXPECT_EQ(transmitted->payload, data);

	const auto frames = far->framesFromHost();
	ASSERT_EQ(frames.size(), 3u);
	EXPECT_EQ(frames[0][22], 0x01);
	EXPECT_EQ(frames[1][22], 0x00);
	EXPECT_EQ(frames[2][22], 0x02);
	for (const auto& frame : frames) {
		EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 14),
		          (Bytes{DeviceMAC[0], DeviceMAC[1], DeviceMAC[2], 0x12, 0x34, 0x56, 0x02, 0, 0, 0, 0, 0x01, 0xCA, 0xB1}));
		EXPECT_EQ(Bytes(frame.begin() + 20, frame.begin() + 22), Bytes(frames[0].begin() + 20, frames[0].begin() + 22));
	}
	EXPECT_TRUE(driver->close());
}

TEST_F(PCAPLinkTest, TheDevicesStreamArrivesInOrderAndWhole) {
	const auto driver = openDriver();
	ASSERT_TRUE(driver);
	const Bytes sent = pattern(200 * 1024);
	// In the pieces a device sends: one transfer per chunk of its output.
	for (size_t at = 0; at < sent.size(); at += 4000)
		far->device()->sendRawBytes(
		    Bytes(sent.begin() + long(at), sent.begin() + long(std::min(sent.size(), at + 4000))));
	const Bytes received = ReadFromRing(*driver, sent.size());
	EXPECT_EQ(received.size(), sent.size());
	EXPECT_EQ(received, sent);
	EXPECT_EQ(driver->droppedRxBytes(), 0u);
	EXPECT_TRUE(driver->close());
	EXPECT_TRUE(reported().empty());
}

TEST_F(PCAPLinkTest, AnIdleOpenDeviceCostsNoCpuAndClosesPromptly) {
	const auto driver = openDriver();
	ASSERT_TRUE(driver);
	const double before = processCpuSeconds();
	std::this_thread::sleep_for(1s);
	const double used = processCpuSeconds() - before;
	std::printf("CPU while idle: %.1f ms per second\n", used * 1000);
	// A capture loop that spins would take the whole second.
	EXPECT_LT(used, 0.1);

	const auto started = Clock::now();
	EXPECT_TRUE(driver->close());
	EXPECT_LT(Clock::now() - started, 1s);
	EXPECT_FALSE(driver->isOpen());
}

// What going offline writes right before the close (the disable, the LED
// state) reaches the device instead of dying in the queue.
TEST_F(PCAPLinkTest, CloseSendsWhatWasQueuedBeforeIt) {
	const auto driver = openDriver();
	ASSERT_TRUE(driver);
	ASSERT_TRUE(driver->close());
	auto& device = *far->device();
	for (int round = 0; round < 20; ++round) {
		SCOPED_TRACE(round);
		device.clearReceived();
		ASSERT_TRUE(driver->open());
		testing::WriteLedStatesThenClose(*driver);
		EXPECT_EQ(testing::LedStatesTold(device), testing::LedStatesWritten());
	}
	EXPECT_EQ(reported(), std::vector<APIEvent::Type>{});
}

TEST_F(PCAPLinkTest, DestroyingAnOpenDriverStopsItsThreads) {
	auto driver = openDriver();
	ASSERT_TRUE(driver);
	ASSERT_TRUE(driver->write({0xAA, 0x1B, 0xA1, 0x44}));
	driver.reset();
	// The device is still reachable by a driver of its own.
	EXPECT_TRUE(openDriver());
}

TEST_F(PCAPLinkTest, AnInterfaceThatGoesAwayDisconnectsTheDriverOnce) {
	const auto driver = openDriver();
	ASSERT_TRUE(driver);
	ASSERT_TRUE(link->remove());
	const auto deadline = Clock::now() + 5s;
	while (!driver->disconnected && Clock::now() < deadline)
		std::this_thread::sleep_for(10ms);
	EXPECT_TRUE(driver->disconnected);
	const double before = processCpuSeconds();
	std::this_thread::sleep_for(300ms);
	EXPECT_LT(processCpuSeconds() - before, 0.1) << "the read loop spins on the error";
	EXPECT_EQ(reported(), std::vector<APIEvent::Type>{APIEvent::Type::DeviceDisconnected});

	EXPECT_TRUE(driver->close());
	EXPECT_FALSE(driver->isOpen());
	EXPECT_FALSE(driver->disconnected);
}

} // namespace
} // namespace velnor
