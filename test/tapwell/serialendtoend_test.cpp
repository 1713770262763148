// The tapwell program finding and capturing a device on a USB serial port:
// a sysfs tree and a /dev of the test's own, with a pseudo-terminal at
// /dev/ttyACM0 whose other end is a simulated device.
#include "test/doubles/fakesysfs.h"
#include "test/doubles/privatedevicestest.h"
#include "test/doubles/ptyport.h"
#include "test/tapwell/endtoendhelpers.h"
#include "test/tapwell/fiforeader.h"
#include "test/tapwell/pcapngblocks.h"
#include "test/tapwell/subprocess.h"
#include "velnor/platform/posix/usbvendor.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using endtoend::environment;
using endtoend::wait_online;
using endtoend::wait_packets;
namespace sim = velnor::sim;

// The device profile, the --extcap-interface argument and the expected listing share this
// upper-case spelling; only the sysfs entry differs.
const std::string serial = "KF0001";
constexpr auto run_limit = 30s;

// The daemon client switched off, as no daemon runs here.
environment direct_transports(environment extra = {}) {
	// try_emplace leaves a value the caller already put in `extra` untouched.
	extra.try_emplace("LIBVELNOR_USE_PIVOTD", "0");
	return endtoend::quiet(extra);
}

// Joins three doubles around one device: `box` plays the hardware, `sysfs` makes it discoverable
// and `port` carries its bytes. Tests drive `box` directly and watch what tapwell, a separate
// process, makes of it.
class SerialEndToEndTest : public sim::PrivateDevicesTest {
protected:
	void SetUp() override {
		sim::PrivateDevicesTest::SetUp();
		// Returning here leaves box, sysfs and port null, so no test body may run after it.
		if (privateDevicesMissing())
			return;

		sim::DeviceProfile profile;
		profile.serial = serial;
		box = std::make_shared<sim::SimulatedDevice>(profile);
		sysfs = std::make_unique<sim::FakeSysfs>("/sys");
		spec.uevent = sim::FakeSysfs::Uevent(velnor::UsbVendorId, 0x1101);
		// Lower case and ending in a newline, while the listing still has to show KF0001.
		spec.serial = "kf0001\n";
		sysfs->addPort(spec);
		port = std::make_unique<sim::PtyPort>(box, "/dev/ttyACM0");
		ASSERT_TRUE(port->ready()) << port->error();
	}

	// Declare the reader before the returned child: locals are destroyed in reverse, so a child
	// still running is killed before its reader goes away.
	std::unique_ptr<child_process> start_capture(const fifo_reader& reader) {
		return std::make_unique<child_process>(
		    TAPWELL_BINARY, std::vector<std::string>{"--capture", "--extcap-interface", serial, "--fifo", reader.path()},
		    direct_transports());
	}

	std::shared_ptr<sim::SimulatedDevice> box;
	// Kept after SetUp because removePort needs the same spec that addPort was given.
	sim::AcmPortSpec spec;
	std::unique_ptr<sim::FakeSysfs> sysfs;
	std::unique_ptr<sim::PtyPort> port;
};

TEST_F(SerialEndToEndTest, InterfacesListTheDeviceOnItsPort) {
	const process_result result = run_process(TAPWELL_BINARY, {"--extcap-interfaces"}, direct_transports());
	EXPECT_EQ(result.status, 0) << result.err;
	// The leading newline demands that the entry starts a line of its own, after at least one
	// other line.
	EXPECT_NE(result.out.find("\ninterface {value=KF0001}{display=Arvex KIRO3 FlexRay KF0001}\n"), std::string::npos)
	    << result.out;
	EXPECT_EQ(result.err, "");

	// Gone from sysfs, it is gone from the list.
	sysfs->removePort(spec);
	const process_result none = run_process(TAPWELL_BINARY, {"--extcap-interfaces"}, direct_transports());
	EXPECT_EQ(none.status, 0);
	EXPECT_EQ(none.out.find("interface {"), std::string::npos) << none.out;
}

TEST_F(SerialEndToEndTest, CaptureHoldsEveryStreamedFrame) {
	constexpr size_t frames = 20000;
	fifo_reader reader;
	auto tapwell = start_capture(reader);
	ASSERT_TRUE(wait_online(*box, *tapwell)) << tapwell->err();
	// As fast as the port takes them.
	ASSERT_TRUE(box->streamBusRecords(endtoend::four_buses(frames, 0)));
	// The end of the stream only means that the device has sent its frames. Waiting for the
	// packets at the reader as well keeps SIGTERM from arriving while some are still on their way.
	ASSERT_TRUE(box->waitForStreamEnd(60s));
	ASSERT_TRUE(wait_packets(reader, frames));
	tapwell->signal(SIGTERM);
	const auto result = tapwell->wait(run_limit);
	ASSERT_TRUE(result) << "tapwell hangs";
	EXPECT_EQ(result->status, 0) << result->err;
	EXPECT_EQ(result->err, "");
	EXPECT_FALSE(box->state().networkEnabled) << "taken offline";

	const auto parsed = pcapng_test::parse(reader.finish());
	ASSERT_EQ(parsed.error, "");
	ASSERT_EQ(parsed.packets.size(), frames);
	// Frames step by 40 units of 25 ns, so they lie 1000 ns apart: frame 0 is 25000 ns past the
	// base, frame 1 is 26000 ns past it. A lost, repeated or reordered frame shows at its index.
	for (size_t i = 0; i < frames; i++)
		ASSERT_EQ(parsed.packets[i].timestamp, 1167609600000000000ull + (1000 + 40 * i) * 25) << i;
}

TEST_F(SerialEndToEndTest, UnplugDuringACaptureEndsItWithTheDevicesName) {
	fifo_reader reader;
	auto tapwell = start_capture(reader);
	ASSERT_TRUE(wait_online(*box, *tapwell)) << tapwell->err();
	// Far more frames than the test waits for, so that the unplug falls in the middle of the
	// stream.
	ASSERT_TRUE(box->streamBusRecords(endtoend::four_buses(1000000, 500)));
	ASSERT_TRUE(wait_packets(reader, 100));
	port->unplug();
	sysfs->removePort(spec);
	const auto result = tapwell->wait(run_limit);
	// Stopped ahead of the assertions, since a failing ASSERT leaves the test at once.
	box->stopStream();
	ASSERT_TRUE(result) << "tapwell hangs";
	EXPECT_EQ(result->status, 255);
	EXPECT_NE(result->err.find("tapwell: \"Arvex KIRO3 FlexRay KF0001\" was lost during the capture"), std::string::npos)
	    << result->err;
	const auto parsed = pcapng_test::parse(reader.finish());
	EXPECT_EQ(parsed.error, "");
	// A lower bound, as more frames may have arrived between the wait above and the unplug.
	EXPECT_GE(parsed.packets.size(), 100u);
}

#ifdef TSHARK_EXECUTABLE
TEST_F(SerialEndToEndTest, TsharkCapturesEveryFrameFromThePort) {
	const endtoend::personal_extcap extcap("tapwell_serial");
	const environment env = direct_transports({{"XDG_CONFIG_HOME", extcap.config_home()}});

	constexpr size_t frames = 400;
	const std::string file = (extcap.dir() / "capture.pcapng").string();
	// With -c tshark ends by itself after that many frames, so no signal is sent here.
	child_process tshark(TSHARK_EXECUTABLE, {"-i", serial, "-c", std::to_string(frames), "-w", file}, env);
	ASSERT_TRUE(wait_online(*box, tshark)) << tshark.err();
	// Paced, so that the frames arrive after tshark is reading.
	ASSERT_TRUE(box->streamBusRecords(endtoend::four_buses(frames, 2000)));
	const auto captured = tshark.wait(60s);
	box->stopStream();
	ASSERT_TRUE(captured) << "tshark did not end: " << tshark.err();
	EXPECT_EQ(captured->status, 0) << captured->err;

	const process_result decoded =
	    run_process(TSHARK_EXECUTABLE, {"-n", "-r", file, "-T", "fields", "-e", "frame.interface_name"}, env);
	ASSERT_EQ(decoded.status, 0) << decoded.err;
	std::istringstream lines(decoded.out);
	const std::vector<std::string> expected = {"DW CAN 01", "LIN 01", "FlexRay 01A", "Ethernet 01"};
	size_t count = 0;
	for (std::string line; std::getline(lines, line); ++count)
		ASSERT_EQ(line, expected[count % 4]) << count;
	// The loop checks only the lines that exist; this catches output that is too short or too
	// long.
	EXPECT_EQ(count, frames);
}
#endif

} // namespace
