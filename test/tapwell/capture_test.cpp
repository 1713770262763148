// The capture of one device, run in this process against the simulated
// device, with a FIFO and a reader in place of Wireshark.
#include "tapwell/capture.h"
#include "tapwell/capturestream.h"
#include "test/tapwell/fiforeader.h"
#include "test/tapwell/pcapngblocks.h"
#include "test/velnor/device/testmodel.h"
#include "velnor/api/eventmanager.h"

#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using NetID = velnor::Network::NetID;
using velnor::sim::CommandKey;

const CommandKey enable_network = CommandKey::Of(velnor::sim::command::EnableNetworkCommunication);

// A model that goes online by enabling network communication and nothing
// else, so that these tests do not depend on the keep-alive; `online_fails`
// makes it refuse.
class OnlineModel : public velnor::test::TestModel {
public:
	using TestModel::TestModel;

	bool goOnline() override {
		if (online_fails) {
			report(velnor::APIEvent::Type::OnlineNotSupported, velnor::APIEvent::Severity::Error);
			return false;
		}
		if (!enableNetworkCommunication(true, 0))
			return false;
		// Set only once the command has gone through, so a refused or failed attempt does not mark
		// the model online.
		online = true;
		return true;
	}

	bool online_fails = false;
};

class CaptureTest : public ::testing::Test {
protected:
	void SetUp() override {
		// The event manager is shared by the whole process, so it is reset to keep one test's
		// events from reaching the next.
		velnor::EventManager::ResetInstance();
		// Writing to a FIFO whose reader has closed raises SIGPIPE, which by default would end the
		// test process. Ignored, it leaves the write to fail with EPIPE, which the test with the
		// closing reader needs.
		std::signal(SIGPIPE, SIG_IGN);
		velnor::test::TestModelOptions options;
		// One network for each bus type, in the order in which every_bus() lists its records; the
		// streaming test relies on this when it expects packet i on interface i % 4.
		options.rxNetworks = {NetID::DWCAN_01, NetID::LIN_01, NetID::FLEXRAY_01A, NetID::ETHERNET_01};
		device = std::make_shared<OnlineModel>(
		    teskdevice_t(velnor::test::makeFoundDevice("SD0001"), velnor::DeviceType::ArvexKIRO3),
		    velnor::test::simulatedDriverFactory(simulated), options);
	}

	std::string quoted_name() const { return "\"" + device->describe() + "\""; }
	velnor::sim::SimulatedDriver& driver() { return static_cast<velnor::sim::SimulatedDriver&>(*device->com->driver); }

	// Runs the capture on a thread of its own, as main does.
	std::future<bool> start(const std::string& fifo, network_selection networks = {}) {
		// The path and selection are copied, but device and stop are reached through the fixture.
		// A future from std::async waits in its destructor, so the capture cannot outlive the test
		// body that holds it.
		return std::async(std::launch::async,
		                  [this, fifo, networks] { return capture_device(device, networks, fifo, stop); });
	}

	// The command's arrival alone does not show that it took effect, so the state is awaited as
	// well. Tests that stream records wait for this first.
	bool wait_online() { return simulated->waitForCount(enable_network, 1, 5s) && wait_until_enabled(true); }
	bool wait_until_enabled(bool enabled) {
		const auto deadline = std::chrono::steady_clock::now() + 5s;
		while (simulated->state().networkEnabled != enabled) {
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			std::this_thread::sleep_for(5ms);
		}
		return true;
	}

	// The count is the total, taken from the four records in turn: 400 gives 100 for each bus.
	static velnor::sim::StreamSpec every_bus(size_t count) {
		velnor::sim::StreamSpec spec;
		velnor::sim::CanRecord can;
		can.arbitrationId = 0x18DAF110;
		can.extended = true;
		can.canFd = true;
		can.bitRateSwitch = true;
		can.data.assign(64, 0xC4);
		velnor::sim::LinRecord lin;
		lin.id = 0x21;
		lin.data = {1, 2, 3};
		velnor::sim::FlexRayRecord flexray;
		flexray.slotId = 17;
		flexray.cycle = 3;
		flexray.payload.assign(8, 0xF1);
		velnor::sim::EthernetRecord ethernet;
		ethernet.frame.assign(60, 0xE7);
		spec.records = {can, lin, flexray, ethernet};
		spec.count = count;
		spec.firstTick = 1000;
		return spec;
	}

	std::shared_ptr<velnor::sim::SimulatedDevice> simulated = std::make_shared<velnor::sim::SimulatedDevice>();
	std::shared_ptr<OnlineModel> device;
	std::shared_ptr<capture_stop> stop = std::make_shared<capture_stop>();
};

TEST_F(CaptureTest, StreamsEveryBusUntilStoppedThenGoesOfflineAndCloses) {
	fifo_reader reader;
	auto result = start(reader.path());
	ASSERT_TRUE(wait_online());
	ASSERT_TRUE(simulated->streamBusRecords(every_bus(400)));
	ASSERT_TRUE(simulated->waitForStreamEnd(10s));
	// Every frame reaches the FIFO before the stop, since each is written as
	// it comes.
	const auto parsed_until = [&] { return pcapng_test::parse(reader.bytes()).packets.size(); };
	// The end of the stream does not show that the frames were written. This waits about 5 s at
	// most; if that runs out, the packet count below fails the test.
	for (int i = 0; i < 500 && parsed_until() < 400; i++)
		std::this_thread::sleep_for(10ms);
	stop->request();
	ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
	EXPECT_TRUE(result.get());

	const auto parsed = pcapng_test::parse(reader.finish());
	ASSERT_EQ(parsed.error, "");
	EXPECT_EQ(parsed.trailing, 0u);
	ASSERT_EQ(parsed.sections.size(), 1u);
	EXPECT_EQ(parsed.sections[0].hardware, device->describe());
	ASSERT_EQ(parsed.interfaces.size(), 4u);
	ASSERT_EQ(parsed.packets.size(), 400u);
	// A tick is 25 ns and the records lie 40 ticks apart, so packet 0 is 25000 ns after the epoch
	// and packet 1 is 26000 ns after it.
	for (size_t i = 0; i < parsed.packets.size(); i++) {
		const auto& packet = parsed.packets[i];
		SCOPED_TRACE(i);
		ASSERT_EQ(packet.interface_id, i % 4);
		// 1 us apart in device ticks, from tick 1000.
		EXPECT_EQ(packet.timestamp, capture_stream::device_epoch_ns + (1000 + 40 * i) * 25);
	}
	// An 8-byte header precedes the 64 data bytes. It starts with the identifier, high byte first,
	// with the extended flag in the top bit: 0x18DAF110 becomes 0x98DAF110, so byte 0 is 0x98.
	EXPECT_EQ(parsed.packets[0].data.size(), 72u);
	EXPECT_EQ(parsed.packets[0].data[0], 0x98);
	// The high half of 0x31 is the payload length, 3. 0x61 is identifier 0x21 with its parity
	// bits, of which only bit 6 is set. Byte 6 is taken from the packet itself, so its value is
	// left open.
	EXPECT_EQ(parsed.packets[1].data,
	          (std::vector<uint8_t>{1, 0, 0, 0, 0x31, 0x61, parsed.packets[1].data[6], 0, 1, 2, 3}));
	// 7 bytes of header and 8 of payload.
	EXPECT_EQ(parsed.packets[2].data.size(), 15u);
	EXPECT_EQ(parsed.packets[3].data, std::vector<uint8_t>(60, 0xE7));

	EXPECT_FALSE(simulated->state().networkEnabled) << "offline";
	EXPECT_FALSE(device->isOpen()) << "closed";
}

TEST_F(CaptureTest, StopBeforeTheDeviceOpensEndsCleanly) {
	fifo_reader reader;
	// The stop is already there when the capture starts, so the call can run on this thread.
	// Ending this early still counts as success.
	stop->request();
	EXPECT_TRUE(capture_device(device, {}, reader.path(), stop));
	EXPECT_FALSE(device->isOpen());
	EXPECT_TRUE(simulated->received().empty()) << "the device was never opened";
}

TEST_F(CaptureTest, DeviceThatDoesNotGoOnlineIsTakenOfflineAndClosed) {
	device->online_fails = true;
	fifo_reader reader;
	testing::internal::CaptureStderr();
	EXPECT_FALSE(capture_device(device, {}, reader.path(), stop));
	const std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("tapwell: " + quoted_name() + " does not go online: "), std::string::npos) << err;
	EXPECT_FALSE(device->isOpen());
	const auto parsed = pcapng_test::parse(reader.finish());
	EXPECT_EQ(parsed.error, "");
	// The interface descriptions are written even though no frame follows, so the reader still
	// gets a file that parses.
	EXPECT_EQ(parsed.interfaces.size(), 4u);
}

TEST_F(CaptureTest, DeviceThatDoesNotOpenFails) {
	driver().refuseOpen = true;
	fifo_reader reader;
	testing::internal::CaptureStderr();
	EXPECT_FALSE(capture_device(device, {}, reader.path(), stop));
	const std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("tapwell: cannot open " + quoted_name() + ": "), std::string::npos) << err;
}

TEST_F(CaptureTest, FifoThatCannotBeOpenedFails) {
	testing::internal::CaptureStderr();
	EXPECT_FALSE(capture_device(device, {}, "/nonexistent/dir/fifo", stop));
	const std::string err = testing::internal::GetCapturedStderr();
	// The whole text is compared, so nothing else may be printed on this path.
	EXPECT_EQ(err, "tapwell: cannot open the FIFO \"/nonexistent/dir/fifo\": No such file or directory\n");
	EXPECT_FALSE(device->isOpen());
}

TEST_F(CaptureTest, ReaderClosingTheFifoEndsTheCaptureLikeAStop) {
	fifo_reader reader(4096);
	auto result = start(reader.path());
	ASSERT_TRUE(wait_online());
	velnor::sim::StreamSpec spec = every_bus(100000);
	// At this rate the 100000 records last 5 s, which leaves frames still coming when the reader
	// closes.
	spec.recordsPerSecond = 20000;
	ASSERT_TRUE(simulated->streamBusRecords(spec));
	ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "the capture ends without a stop signal";
	EXPECT_TRUE(result.get());
	// The capture has ended, but the device may still be streaming.
	simulated->stopStream();
	EXPECT_TRUE(reader.closed_early());
	EXPECT_FALSE(simulated->state().networkEnabled);
	EXPECT_FALSE(device->isOpen());
	// What was read is whole blocks up to where the reader stopped.
	const auto parsed = pcapng_test::parse(reader.finish());
	EXPECT_EQ(parsed.error, "");
	EXPECT_GT(parsed.packets.size(), 0u);
}

TEST_F(CaptureTest, LostDeviceEndsTheCaptureAfterItsFramesAreWritten) {
	fifo_reader reader;
	auto result = start(reader.path());
	ASSERT_TRUE(wait_online());
	ASSERT_TRUE(simulated->streamBusRecords(every_bus(1000)));
	ASSERT_TRUE(simulated->waitForStreamEnd(10s));
	// Started before the unplug, so that the message about the loss cannot slip out first.
	testing::internal::CaptureStderr();
	// Unlike in the stop test, nothing waits here for the frames to reach the FIFO: the capture
	// itself must write those still pending before it ends, and all 1000 are expected.
	driver().unplug();
	ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
	// A lost device makes the result false, while a stop or a closed reader gives true.
	EXPECT_FALSE(result.get());
	const std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("tapwell: " + quoted_name() + " was lost during the capture; 1000 frames were captured"),
	          std::string::npos)
	    << err;
	const auto parsed = pcapng_test::parse(reader.finish());
	EXPECT_EQ(parsed.error, "");
	EXPECT_EQ(parsed.packets.size(), 1000u);
	EXPECT_FALSE(device->isOpen());
}

TEST_F(CaptureTest, SelectionLimitsTheInterfacesAndFrames) {
	fifo_reader reader;
	auto result = start(reader.path(), {NetID::LIN_01, NetID::ETHERNET_01});
	ASSERT_TRUE(wait_online());
	ASSERT_TRUE(simulated->streamBusRecords(every_bus(40)));
	ASSERT_TRUE(simulated->waitForStreamEnd(10s));
	// Of the 40 records each bus has 10, and two of the four buses are selected, so 20 packets are
	// the most that can come.
	for (int i = 0; i < 500 && pcapng_test::parse(reader.bytes()).packets.size() < 20; i++)
		std::this_thread::sleep_for(10ms);
	stop->request();
	ASSERT_TRUE(result.get());
	const auto parsed = pcapng_test::parse(reader.finish());
	ASSERT_EQ(parsed.interfaces.size(), 2u);
	EXPECT_EQ(parsed.interfaces[0].name, "LIN 01");
	EXPECT_EQ(parsed.interfaces[1].name, "Ethernet 01");
	EXPECT_EQ(parsed.packets.size(), 20u);
}

} // namespace
