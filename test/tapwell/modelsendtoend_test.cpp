// tapwell against the fake sharing daemon with the models that behave
// unlike the others: partner brand names, the byte some models send after
// opening, a model that cannot go online and one that goes online with a
// single command.
#include "tapwell/helpurl.h"
#include "test/doubles/fakepivotd.h"
#include "test/tapwell/fiforeader.h"
#include "test/tapwell/subprocess.h"

#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using environment = std::map<std::string, std::optional<std::string>>;
namespace sim = velnor::sim;

// Bounds the wait after SIGTERM, so that a hanging program fails the test instead of blocking the
// run.
constexpr auto run_limit = 30s;

const environment quiet = {
    {"SPDLOG_LEVEL", "off"},
    {"TAPWELL_LOGFILE_PATH", std::nullopt},
    {"LIBVELNOR_PRINT_EVENTS", std::nullopt},
    {"LIBVELNOR_USE_PIVOTD", std::nullopt},
};

class ModelsEndToEndTest : public ::testing::Test {
protected:
	// The returned pointer lets a test watch the state of the simulated device while the program
	// talks to it through the daemon. The tests add their devices before they start the daemon.
	std::shared_ptr<sim::SimulatedDevice> add(const std::string& serial) {
		sim::DeviceProfile profile;
		profile.serial = serial;
		// Several of these models send no checksums.
		profile.verifyChecksum = false;
		return daemon.addDevice(serial, profile);
	}

	static process_result run(const std::vector<std::string>& args) { return run_process(TAPWELL_BINARY, args, quiet); }

	// Counts received messages with the given command. With an argument, only those whose first
	// payload byte equals it count, and a message without payload is then left out; without one,
	// any payload will do. EnableNetworkCommunication with argument 1 thus counts the requests to
	// go online alone.
	static size_t count(const sim::SimulatedDevice& device, uint8_t command, std::optional<uint8_t> argument = {}) {
		size_t found = 0;
		for (const auto& message : device.received()) {
			if (sim::CommandKey::For(message) == sim::CommandKey::Of(command) &&
			    (!argument || (!message.payload.empty() && message.payload[0] == *argument)))
				found++;
		}
		return found;
	}

	// GoogleTest builds a new fixture for each test, so each one gets its own daemon, without the
	// devices or recorded requests of another.
	sim::FakePivotd daemon;
};

TEST_F(ModelsEndToEndTest, InterfacesShowPartnerBrandNames) {
	// B4000A and B4000D differ in the last character alone and still get different names, so the
	// name depends on more than the leading characters. The expected listing keeps the order in
	// which the devices are added here.
	for (const char* serial :
	     {"K2000A", "B2000B", "BE000C", "B4000A", "B4000D", "W2000C", "WZ000A", "WX000A", "LR0001"})
		ASSERT_TRUE(add(serial));
	ASSERT_TRUE(daemon.startWithin(10s)) << "the daemon port is taken";
	const process_result result = run({"--extcap-interfaces"});
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.err, "");
	const std::string expected = std::string("extcap {version=1.0}{help=") + tapwell_help_url +
	                             "}\n"
	                             "interface {value=K2000A}{display=Halvard HT-41 K2000A}\n"
	                             "interface {value=B2000B}{display=Halvard HT-22 B2000B}\n"
	                             "interface {value=BE000C}{display=Halvard HT-24E-OBD BE000C}\n"
	                             "interface {value=B4000A}{display=Halvard HT-44-D26 B4000A}\n"
	                             "interface {value=B4000D}{display=Brisko 4-4 B4000D}\n"
	                             "interface {value=W2000C}{display=Halvard HR-5-CLK W2000C}\n"
	                             "interface {value=WZ000A}{display=Halvard HR-5 WZ000A}\n"
	                             "interface {value=WX000A}{display=Halvard HR-5T WX000A}\n"
	                             "interface {value=LR0001}{display=Zelk-Lirr LR0001}\n";
	EXPECT_EQ(result.out, expected);
}

TEST_F(ModelsEndToEndTest, KIROGetsItsByteRightAfterOpen) {
	const auto kiro = add("50001");
	ASSERT_TRUE(kiro);
	ASSERT_TRUE(daemon.startWithin(10s)) << "the daemon port is taken";
	fifo_reader reader;
	child_process tapwell(TAPWELL_BINARY, {"--capture", "--extcap-interface", "50001", "--fifo", reader.path()}, quiet);
	const auto deadline = std::chrono::steady_clock::now() + 10s;
	// The capture runs until it is stopped, so the test polls. The loop also ends when the program
	// exits or ten seconds have passed; the assertion after it tells success from these and shows
	// the program's error output.
	while (!kiro->state().networkEnabled && tapwell.running() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(5ms);
	ASSERT_TRUE(kiro->state().networkEnabled) << tapwell.err();
	tapwell.signal(SIGTERM);
	const auto result = tapwell.wait(run_limit);
	ASSERT_TRUE(result) << "tapwell hangs";
	EXPECT_EQ(result->status, 0) << result->err;
	// The single byte first, unframed, then the first packet.
	const auto bytes = daemon.bytesFromHost("50001");
	ASSERT_GE(bytes.size(), 2u);
	EXPECT_EQ(bytes[0], 0x41);
	// Checking the second byte too shows that exactly one byte precedes the packet, which starts
	// with 0xAA.
	EXPECT_EQ(bytes[1], 0xAA);
}

TEST_F(ModelsEndToEndTest, LumexCaptureFailsWithoutGoingOnline) {
	const auto lumex = add("LX0001");
	ASSERT_TRUE(lumex);
	ASSERT_TRUE(daemon.startWithin(10s)) << "the daemon port is taken";
	fifo_reader reader;
	// No signal is needed: the capture ends by itself when the model refuses to go online, so the
	// blocking run is enough.
	const process_result result = run({"--capture", "--extcap-interface", "LX0001", "--fifo", reader.path()});
	EXPECT_EQ(result.status, 255);
	EXPECT_EQ(result.err,
	          "tapwell: \"Lumex LX0001\" does not go online: Lumex LX0001 Error: This device does not support going "
	          "online.\n");
	reader.finish();
	EXPECT_EQ(count(*lumex, sim::command::EnableNetworkCommunication, 1), 0u);
	EXPECT_EQ(count(*lumex, sim::command::NetworkCommunicationKeepAlive), 0u);
	// A capture that fails after opening the device still has to close it.
	EXPECT_TRUE(daemon.waitForRequests("close", 1, 5s));
}

TEST_F(ModelsEndToEndTest, ZelkSelk2GoesOnlineWithoutKeepAlive) {
	const auto selk2 = add("W20001");
	ASSERT_TRUE(selk2);
	ASSERT_TRUE(daemon.startWithin(10s)) << "the daemon port is taken";
	fifo_reader reader;
	child_process tapwell(TAPWELL_BINARY, {"--capture", "--extcap-interface", "W20001", "--fifo", reader.path()},
	                      quiet);
	const auto deadline = std::chrono::steady_clock::now() + 10s;
	while (!selk2->state().networkEnabled && tapwell.running() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(5ms);
	ASSERT_TRUE(selk2->state().networkEnabled) << tapwell.err();
	// Past one keep-alive period of the other models.
	std::this_thread::sleep_for(1600ms);
	// Being still alive here shows that the missing keep-alives do not end the capture.
	EXPECT_TRUE(tapwell.running()) << tapwell.err();
	EXPECT_EQ(selk2->state().keepAlives, 0u);
	EXPECT_EQ(count(*selk2, sim::command::EnableNetworkCommunication, 1), 1u);
	tapwell.signal(SIGTERM);
	const auto result = tapwell.wait(run_limit);
	ASSERT_TRUE(result) << "tapwell hangs";
	EXPECT_EQ(result->status, 0) << result->err;
	// SIGTERM has to take the device offline again before the program ends with status 0.
	EXPECT_FALSE(selk2->state().networkEnabled);
}

} // namespace
