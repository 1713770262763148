// The tapwell program finding and capturing a device on raw Ethernet, as
// Wireshark runs it: the simulated device at the far end of a veth pair in
// the test's own network namespace, the daemon client switched off. Discovery
// broadcasts on every interface, so these runs happen only where the process
// sees no interface but its loopback (and skip elsewhere).
#include "tapwell/helpurl.h"
#include "test/doubles/rawethernetdevice.h"
#include "test/doubles/vethpair.h"
#include "test/tapwell/endtoendhelpers.h"
#include "test/tapwell/fiforeader.h"
#include "test/tapwell/pcapngblocks.h"
#include "test/tapwell/subprocess.h"
#include "velnor/communication/macprefix.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

namespace sim = velnor::sim;
using namespace std::chrono_literals;
using endtoend::environment;
using endtoend::wait_online;

const std::string serial = "KF0001";
// The 0x02 in the first byte marks locally administered addresses, which belong to no
// manufacturer.
constexpr sim::VethPair::MAC host_mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr sim::VethPair::MAC device_end_mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
// Starts with the maker's prefix and differs from device_end_mac, the address of the veth
// interface that the simulated device sits on.
constexpr sim::RawEthernetDevice::MAC device_mac{velnor::MakerMACPrefix[0], velnor::MakerMACPrefix[1],
                                                 velnor::MakerMACPrefix[2], 0x00, 0x00, 0x07};
constexpr auto run_limit = 30s;

class RawEthernetEndToEndTest : public ::testing::Test {
protected:
	void SetUp() override {
		// GTEST_SKIP returns from SetUp and the test body does not run, so the members below may
		// stay null.
		if (!sim::PrivateNetwork())
			GTEST_SKIP() << "needs a network namespace of its own (unshare -rn), as discovery broadcasts";
		// The pair has to exist before the simulated device is started on its "vdev0" end.
		link = sim::VethPair::Create("vhost0", host_mac, "vdev0", device_end_mac);
		ASSERT_TRUE(link) << "cannot make a veth pair";
		sim::DeviceProfile profile;
		profile.serial = serial;
		box = std::make_shared<sim::SimulatedDevice>(profile);
		far = std::make_unique<sim::RawEthernetDevice>("vdev0", device_mac, box);
		ASSERT_TRUE(far->start());
		extcap = std::make_unique<endtoend::personal_extcap>("tapwell_raweth");
	}

	environment env() const {
		// The private configuration directory comes from extcap, so env() may be called only after
		// SetUp has finished.
		return endtoend::quiet({{"XDG_CONFIG_HOME", extcap->config_home()}, {"LIBVELNOR_USE_PIVOTD", "0"}});
	}

	// Members are destroyed in reverse order, so the fixture lets go of the simulated device
	// before the link under it.
	std::unique_ptr<sim::VethPair> link;
	std::shared_ptr<sim::SimulatedDevice> box;
	std::unique_ptr<sim::RawEthernetDevice> far;
	std::unique_ptr<endtoend::personal_extcap> extcap;
};

TEST_F(RawEthernetEndToEndTest, InterfacesListTheDeviceOnTheLink) {
	const process_result result = run_process(TAPWELL_BINARY, {"--extcap-interfaces"}, env());
	EXPECT_EQ(result.status, 0) << result.err;
	// The whole output is compared, so a second interface or a stray line fails the test too.
	EXPECT_EQ(result.out, std::string("extcap {version=1.0}{help=") + tapwell_help_url +
	                          "}\ninterface {value=KF0001}{display=Arvex KIRO3 FlexRay KF0001}\n");
	EXPECT_EQ(result.err, "");
}

TEST_F(RawEthernetEndToEndTest, DeletingTheLinkEndsTheCaptureNamingTheDevice) {
	fifo_reader reader;
	child_process tapwell(TAPWELL_BINARY, {"--capture", "--extcap-interface", serial, "--fifo", reader.path()}, env());
	ASSERT_TRUE(wait_online(*box, tapwell)) << tapwell.err();
	ASSERT_TRUE(box->streamBusRecords(endtoend::four_buses(400, 0)));
	// The end of the stream only says that the device has sent its records; the loop below waits
	// until they have come out of the FIFO as well. Removing the link earlier could cost frames
	// and make the count of 400 depend on timing.
	ASSERT_TRUE(box->waitForStreamEnd(10s));
	const auto deadline = std::chrono::steady_clock::now() + 10s;
	// Each round parses everything read so far, which works on a half-written last block. If the
	// deadline passes the loop simply ends, and the checks for 400 frames below report the
	// shortfall.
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
	// A block cut short would leave error empty, so the packet count is needed to show that every
	// frame arrived whole.
	const auto parsed = pcapng_test::parse(reader.finish());
	EXPECT_EQ(parsed.error, "");
	EXPECT_EQ(parsed.packets.size(), 400u);
}

#ifdef TSHARK_EXECUTABLE
TEST_F(RawEthernetEndToEndTest, TsharkCapturesEveryBusThroughTheLink) {
	const process_result listing = run_process(TSHARK_EXECUTABLE, {"-D"}, env());
	ASSERT_EQ(listing.status, 0) << listing.err;
	// The match starts at the dot after tshark's list number, so the position in the list does not
	// matter.
	EXPECT_NE(listing.out.find(". KF0001 (Arvex KIRO3 FlexRay KF0001)\n"), std::string::npos) << listing.out;

	constexpr size_t frames = 40;
	const std::string file = (extcap->dir() / "capture.pcapng").string();
	// -c makes tshark end by itself after that many frames, which is what the wait below relies
	// on.
	child_process tshark(TSHARK_EXECUTABLE, {"-i", serial, "-c", std::to_string(frames), "-w", file}, env());
	ASSERT_TRUE(wait_online(*box, tshark)) << tshark.err();
	// Paced, so that the frames arrive after tshark is reading.
	ASSERT_TRUE(box->streamBusRecords(endtoend::four_buses(frames, 200)));
	const auto captured = tshark.wait(60s);
	// Stopped before the assertions, so the stream also ends when tshark did not finish in time.
	box->stopStream();
	ASSERT_TRUE(captured) << "tshark did not end: " << tshark.err();
	EXPECT_EQ(captured->status, 0) << captured->err;

	endtoend::expect_tshark_decodes_four_buses(file, frames, env());
}
#endif

} // namespace
