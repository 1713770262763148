// The tapwell program finding and capturing a device on raw Ethernet, as
// Wireshark runs it: the simulated device at the far end of a veth pair in
// the test's own network namespace, the daemon client switched off. Discovery
// broadcasts on every interface, so these runs happen only where the process
// sees no interface but its loopback (and skip elsewhere).
#include "tapwell/helpurl.h"
#include "test/doubles/rawethernetdevice.h"
#include "test/doubles/vethpair.h"
#include "test/tapwell/fiforeader.h"
#include "test/tapwell/pcapngblocks.h"
#include "test/tapwell/subprocess.h"
#include "velnor/communication/macprefix.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace sim = velnor::sim;
using namespace std::chrono_literals;
using environment = std::map<std::string, std::optional<std::string>>;

const std::string serial = "KF0001";
constexpr sim::VethPair::MAC host_mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr sim::VethPair::MAC device_end_mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
constexpr sim::RawEthernetDevice::MAC device_mac{velnor::MakerMACPrefix[0], velnor::MakerMACPrefix[1],
                                                 velnor::MakerMACPrefix[2], 0x00, 0x00, 0x07};
constexpr auto run_limit = 30s;

std::vector<std::string> split(const std::string& text, char separator) {
	std::vector<std::string> parts;
	std::string part;
	std::istringstream in(text);
	while (std::getline(in, part, separator))
		parts.push_back(part);
	return parts;
}

// A CAN, a LIN, a FlexRay and an Ethernet frame, in turn.
sim::StreamSpec every_bus(size_t count, double per_second) {
	sim::CanRecord can;
	can.arbitrationId = 0x18DAF110;
	can.extended = true;
	can.data = {1, 2, 3, 4, 5, 6, 7, 8};
	sim::LinRecord lin;
	lin.id = 0x21;
	lin.data = {1, 2, 3, 4};
	sim::FlexRayRecord flexray;
	flexray.slotId = 0x155;
	flexray.cycle = 5;
	flexray.payload.assign(8, 0xF1);
	sim::EthernetRecord ethernet;
	ethernet.frame = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, 0x08, 0x06};
	ethernet.frame.resize(60, 0);
	sim::StreamSpec spec;
	spec.records = {can, lin, flexray, ethernet};
	spec.count = count;
	spec.recordsPerSecond = per_second;
	spec.firstTick = 1000;
	return spec;
}

class RawEthernetEndToEndTest : public ::testing::Test {
protected:
	void SetUp() override {
		if (!sim::PrivateNetwork())
			GTEST_SKIP() << "needs a network namespace of its own (unshare -rn), as discovery broadcasts";
		link = sim::VethPair::Create("vhost0", host_mac, "vdev0", device_end_mac);
		ASSERT_TRUE(link) << "cannot make a veth pair";
		sim::DeviceProfile profile;
		profile.serial = serial;
		box = std::make_shared<sim::SimulatedDevice>(profile);
		far = std::make_unique<sim::RawEthernetDevice>("vdev0", device_mac, box);
		ASSERT_TRUE(far->start());

		std::string pattern = (fs::temp_directory_path() / "tapwell_raweth_XXXXXX").string();
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		dir = pattern;
		const fs::path extcap = dir / "config" / "wireshark" / "extcap";
		fs::create_directories(extcap);
		fs::copy_file(TAPWELL_BINARY, extcap / "tapwell");
	}
	void TearDown() override {
		if (!dir.empty())
			fs::remove_all(dir);
	}

	environment env() const {
		return {
		    {"XDG_CONFIG_HOME", (dir / "config").string()}, {"SPDLOG_LEVEL", "off"},
		    {"TAPWELL_LOGFILE_PATH", std::nullopt},         {"LIBVELNOR_PRINT_EVENTS", std::nullopt},
		    {"LIBVELNOR_USE_PIVOTD", "0"},
		};
	}

	template <typename Process>
	bool wait_online(Process& running) {
		const auto deadline = std::chrono::steady_clock::now() + 20s;
		while (!box->state().networkEnabled) {
			if (std::chrono::steady_clock::now() > deadline || !running.running())
				return false;
			std::this_thread::sleep_for(10ms);
		}
		return true;
	}

	std::unique_ptr<sim::VethPair> link;
	std::shared_ptr<sim::SimulatedDevice> box;
	std::unique_ptr<sim::RawEthernetDevice> far;
	fs::path dir;
};

TEST_F(RawEthernetEndToEndTest, InterfacesListTheDeviceOnTheLink) {
	const process_result result = run_process(TAPWELL_BINARY, {"--extcap-interfaces"}, env());
	EXPECT_EQ(result.status, 0) << result.err;
	EXPECT_EQ(result.out, std::string("extcap {version=1.0}{help=") + tapwell_help_url +
	                          "}\ninterface {value=KF0001}{display=Arvex KIRO3 FlexRay KF0001}\n");
	EXPECT_EQ(result.err, "");
}

TEST_F(RawEthernetEndToEndTest, DeletingTheLinkEndsTheCaptureNamingTheDevice) {
	fifo_reader reader;
	child_process tapwell(TAPWELL_BINARY, {"--capture", "--extcap-interface", serial, "--fifo", reader.path()}, env());
	ASSERT_TRUE(wait_online(tapwell)) << tapwell.err();
	ASSERT_TRUE(box->streamBusRecords(every_bus(400, 0)));
	ASSERT_TRUE(box->waitForStreamEnd(10s));
	const auto deadline = std::chrono::steady_clock::now() + 10s;
	while (pcapng_test::parse(reader.bytes()).packets.size() < 400 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(10ms);

	ASSERT_TRUE(link->remove());
	const auto result = tapwell.wait(run_limit);
	ASSERT_TRUE(result) << "tapwell hangs";
	EXPECT_EQ(result->status, 255);
	EXPECT_NE(result->err.find("tapwell: \"Arvex KIRO3 FlexRay KF0001\" was lost during the capture; 400 frames "
	                           "were captured\n"),
	          std::string::npos)
	    << result->err;
	const auto parsed = pcapng_test::parse(reader.finish());
	EXPECT_EQ(parsed.error, "");
	EXPECT_EQ(parsed.packets.size(), 400u);
}

#ifdef TSHARK_EXECUTABLE
TEST_F(RawEthernetEndToEndTest, TsharkCapturesEveryBusThroughTheLink) {
	const process_result listing = run_process(TSHARK_EXECUTABLE, {"-D"}, env());
	ASSERT_EQ(listing.status, 0) << listing.err;
	EXPECT_NE(listing.out.find(". KF0001 (Arvex KIRO3 FlexRay KF0001)\n"), std::string::npos) << listing.out;

	constexpr size_t frames = 40;
	const std::string file = (dir / "capture.pcapng").string();
	child_process tshark(TSHARK_EXECUTABLE, {"-i", serial, "-c", std::to_string(frames), "-w", file}, env());
	ASSERT_TRUE(wait_online(tshark)) << tshark.err();
	// Paced, so that the frames arrive after tshark is reading.
	ASSERT_TRUE(box->streamBusRecords(every_bus(frames, 200)));
	const auto captured = tshark.wait(60s);
	box->stopStream();
	ASSERT_TRUE(captured) << "tshark did not end: " << tshark.err();
	EXPECT_EQ(captured->status, 0) << captured->err;

	const std::vector<std::string> fields = {"frame.interface_name", "_ws.malformed", "can.id",     "can.flags.xtd",
	                                         "lin.frame_id",         "lin.length",    "flexray.fid", "flexray.cc",
	                                         "eth.src",              "eth.type"};
	std::vector<std::string> args = {"-n", "-r", file, "-T", "fields", "-E", "separator=|"};
	for (const auto& field : fields) {
		args.push_back("-e");
		args.push_back(field);
	}
	const process_result decoded = run_process(TSHARK_EXECUTABLE, args, env());
	ASSERT_EQ(decoded.status, 0) << decoded.err;
	const auto lines = split(decoded.out, '\n');
	ASSERT_EQ(lines.size(), frames) << decoded.out;
	const std::vector<std::vector<std::string>> expected = {
	    // can.id in decimal: 0x18DAF110.
	    {"DW CAN 01", "", "417001744", "1", "", "", "", "", "", ""},
	    {"LIN 01", "", "", "", "0x21", "4", "", "", "", ""},
	    {"FlexRay 01A", "", "", "", "", "", "341", "5", "", ""},
	    {"Ethernet 01", "", "", "", "", "", "", "", "02:00:00:00:00:02", "0x0806"},
	};
	for (size_t i = 0; i < lines.size(); i++) {
		SCOPED_TRACE(lines[i]);
		auto values = split(lines[i], '|');
		values.resize(fields.size());
		EXPECT_EQ(values, expected[i % 4]);
	}
}
#endif

} // namespace
