// The tapwell program finding and capturing devices on USB, as Wireshark
// runs it: a umockdev testbed shows the devices in sysfs and answers their
// usbfs nodes with simulated devices, tapwell and tshark run under its
// preload library, the daemon client is switched off, and discovery's
// broadcasts stay in a network namespace of the test's own.
#include "test/doubles/usbtestbed.h"
#include "test/doubles/vethpair.h"
#include "test/tapwell/endtoendhelpers.h"
#include "test/tapwell/fiforeader.h"
#include "test/tapwell/pcapngblocks.h"
#include "test/tapwell/subprocess.h"
#include "velnor/platform/posix/usbvendor.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace sim = velnor::sim;
using namespace std::chrono_literals;
using endtoend::environment;
using endtoend::wait_online;
using endtoend::wait_packets;

constexpr auto run_limit = 30s;

#if defined(__SANITIZE_THREAD__)
constexpr bool thread_sanitizer = true;
#else
constexpr bool thread_sanitizer = false;
#endif

// Where the testbed can run: in a network namespace of the test's own, as
// discovery broadcasts on every interface; and not under ThreadSanitizer,
// which sees the locking of umockdev's uninstrumented GLib worker (which
// answers the nodes) as races, and under which the device open, every usbfs
// call a round trip through the preload's socket, misses its 50 ms per reply.
class UsbTestbedTest : public ::testing::Test {
protected:
	void SetUp() override {
		if (thread_sanitizer)
			GTEST_SKIP() << "umockdev's GLib worker is not instrumented for ThreadSanitizer, and the device open "
			                "misses its 50 ms per reply under it";
		if (!sim::PrivateNetwork())
			GTEST_SKIP() << "needs a network namespace of its own (unshare -rn), as discovery broadcasts";
	}
};

// One device of each kind of chip the filter table names, as it lists them.
struct Chip {
	const char* name;
	libtorvik_device_type type;
	sim::UsbEntry entry;
	const char* display;
};

void PrintTo(const Chip& chip, std::ostream* out) {
	*out << chip.name;
}

const std::vector<Chip>& chips() {
	static const std::vector<Chip> table = {
	    {"BulkStatus",
	     LIBTORVIK_DEVICE_TYPE_BULK_STATUS,
	     {"1-1", velnor::UsbVendorId, 0x0601, 1, 5, "KF0001", {{0x81, 64}, {0x02, 64}}},
	     "Arvex KIRO3 FlexRay KF0001"},
	    {"BulkRequest",
	     LIBTORVIK_DEVICE_TYPE_BULK_REQUEST,
	     {"1-2", velnor::UsbVendorId, 0x1201, 1, 6, "KF0002", {{0x01, 512}, {0x82, 512}, {0x02, 512}}},
	     "Arvex KIRO3 FlexRay KF0002"},
	};
	return table;
}

class UsbEndToEndTest : public UsbTestbedTest, public ::testing::WithParamInterface<Chip> {
protected:
	void SetUp() override {
		UsbTestbedTest::SetUp();
		if (IsSkipped())
			return;
		const Chip& chip = GetParam();
		sim::DeviceProfile profile;
		profile.serial = chip.entry.serial;
		box = std::make_shared<sim::SimulatedDevice>(profile);
		usb = std::make_unique<sim::UsbTestbed>();
		usb->plug(chip.entry, chip.type, box);
	}

	environment env(environment extra = {}) const {
		for (const auto& [name, value] : usb->environment())
			extra.emplace(name, value);
		extra.emplace("LIBVELNOR_USE_PIVOTD", "0");
		return endtoend::quiet(extra);
	}

	std::unique_ptr<child_process> start_capture(const fifo_reader& reader) const {
		return std::make_unique<child_process>(
		    TAPWELL_BINARY,
		    std::vector<std::string>{"--capture", "--extcap-interface", GetParam().entry.serial, "--fifo",
		                             reader.path()},
		    env());
	}

	std::unique_ptr<sim::UsbTestbed> usb;
	std::shared_ptr<sim::SimulatedDevice> box;
};

using UsbListingTest = UsbTestbedTest;

TEST_F(UsbListingTest, ListsTheMakersListedProductsAndNothingElse) {
	sim::UsbTestbed usb;
	for (const Chip& chip : chips())
		usb.plug(chip.entry, chip.type, std::make_shared<sim::SimulatedDevice>());
	// The maker's product ids under another vendor's id, and a product of
	// the maker's that the table does not name.
	const uint16_t other_vendor = velnor::UsbVendorId == 0x1D6B ? 0x1D6C : 0x1D6B;
	usb.add({"1-3", other_vendor, 0x0601, 1, 7, "KF0003", {{0x81, 64}, {0x02, 64}}});
	usb.add({"1-4", velnor::UsbVendorId, 0x1211, 1, 8, "KF0004", {{0x82, 512}, {0x02, 512}}});
	environment env = endtoend::quiet({{"LIBVELNOR_USE_PIVOTD", "0"}});
	for (const auto& [name, value] : usb.environment())
		env[name] = value;

	const process_result result = run_process(TAPWELL_BINARY, {"--extcap-interfaces"}, env);
	EXPECT_EQ(result.status, 0) << result.err;
	std::vector<std::string> interfaces;
	for (const auto& line : endtoend::split(result.out, '\n'))
		if (line.rfind("interface {", 0) == 0)
			interfaces.push_back(line);
	std::sort(interfaces.begin(), interfaces.end());
	EXPECT_EQ(interfaces, (std::vector<std::string>{"interface {value=KF0001}{display=Arvex KIRO3 FlexRay KF0001}",
	                                                "interface {value=KF0002}{display=Arvex KIRO3 FlexRay KF0002}"}))
	    << result.out;
	EXPECT_EQ(result.err, "");
}

#ifdef TSHARK_EXECUTABLE
TEST_P(UsbEndToEndTest, TsharkCapturesEveryFrameFromTheDevice) {
	const endtoend::personal_extcap extcap("tapwell_usb");
	const environment tshark_env = env({{"XDG_CONFIG_HOME", extcap.config_home()}});
	constexpr size_t frames = 600;
	const std::string file = (extcap.dir() / "capture.pcapng").string();
	child_process tshark(TSHARK_EXECUTABLE, {"-i", GetParam().entry.serial, "-c", std::to_string(frames), "-w", file},
	                     tshark_env);
	ASSERT_TRUE(wait_online(*box, tshark)) << tshark.err();
	// Paced, so that the frames arrive after tshark is reading.
	ASSERT_TRUE(box->streamBusRecords(endtoend::four_buses(frames, 2000)));
	const auto captured = tshark.wait(60s);
	box->stopStream();
	ASSERT_TRUE(captured) << "tshark did not end: " << tshark.err();
	EXPECT_EQ(captured->status, 0) << captured->err;
	endtoend::expect_tshark_decodes_four_buses(file, frames, endtoend::quiet());
}
#endif

TEST_P(UsbEndToEndTest, StopTakesTheDeviceOfflineWhole) {
	fifo_reader reader;
	auto tapwell = start_capture(reader);
	ASSERT_TRUE(wait_online(*box, *tapwell)) << tapwell->err();
	ASSERT_TRUE(box->streamBusRecords(endtoend::four_buses(400, 0)));
	ASSERT_TRUE(box->waitForStreamEnd(20s));
	ASSERT_TRUE(wait_packets(reader, 400));
	tapwell->signal(SIGTERM);
	const auto result = tapwell->wait(run_limit);
	ASSERT_TRUE(result) << "tapwell hangs";
	EXPECT_EQ(result->status, 0) << result->err;
	EXPECT_EQ(result->err, "");
	endtoend::expect_offline_sequence_last(*box);
	const auto parsed = pcapng_test::parse(reader.finish());
	EXPECT_EQ(parsed.error, "");
	EXPECT_EQ(parsed.packets.size(), 400u);
}

TEST_P(UsbEndToEndTest, UnplugDuringACaptureEndsItWithTheDevicesName) {
	fifo_reader reader;
	auto tapwell = start_capture(reader);
	ASSERT_TRUE(wait_online(*box, *tapwell)) << tapwell->err();
	ASSERT_TRUE(box->streamBusRecords(endtoend::four_buses(1000000, 500)));
	ASSERT_TRUE(wait_packets(reader, 100));
	usb->unplug(GetParam().entry.name);
	const auto result = tapwell->wait(run_limit);
	box->stopStream();
	ASSERT_TRUE(result) << "tapwell hangs";
	EXPECT_EQ(result->status, 255);
	EXPECT_NE(result->err.find(std::string("tapwell: \"") + GetParam().display + "\" was lost during the capture"),
	          std::string::npos)
	    << result->err;
	const auto parsed = pcapng_test::parse(reader.finish());
	EXPECT_EQ(parsed.error, "");
	EXPECT_GE(parsed.packets.size(), 100u);
}

INSTANTIATE_TEST_SUITE_P(BothKindsOfChip, UsbEndToEndTest, ::testing::ValuesIn(chips()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
