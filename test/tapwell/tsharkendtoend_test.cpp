// Debian's tshark as the extcap host: tapwell in a personal extcap folder,
// listed by tshark, capturing into tshark's FIFO from the fake sharing
// daemon's simulated device, and the capture file decoded by tshark.
#include "test/doubles/fakepivotd.h"
#include "test/doubles/simflexray.h"
#include "test/tapwell/endtoendhelpers.h"
#include "test/tapwell/subprocess.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

namespace sim = velnor::sim;
using namespace std::chrono_literals;
using endtoend::environment;
using endtoend::wait_online;

const std::string serial = "KF0001";
// A multi-channel model: its traffic travels in typed records. Its serial is
// a decimal number, which tshark's -i takes as a position in its list.
const std::string recordStreamSerial = "401234";

class TsharkEndToEndTest : public ::testing::Test {
protected:
	void SetUp() override {
		sim::DeviceProfile profile;
		profile.serial = serial;
		box = daemon.addDevice(serial, profile);
		ASSERT_TRUE(box);
		eray = std::make_unique<sim::SimulatedFlexRay>(box);
		recordStreamBox = daemon.addDevice(recordStreamSerial);
		ASSERT_TRUE(recordStreamBox);
		ASSERT_TRUE(daemon.startWithin(10s)) << "the daemon port is taken";
	}

	environment env() const { return endtoend::quiet({{"XDG_CONFIG_HOME", extcap.config_home()}}); }

	const endtoend::personal_extcap extcap{"tapwell_tshark"};
	sim::FakePivotd daemon;
	std::shared_ptr<sim::SimulatedDevice> box;
	std::unique_ptr<sim::SimulatedFlexRay> eray;
	std::shared_ptr<sim::SimulatedDevice> recordStreamBox;
};

TEST_F(TsharkEndToEndTest, ListsCapturesAndDecodesEveryBus) {
	const process_result listing = run_process(TSHARK_EXECUTABLE, {"-D"}, env());
	ASSERT_EQ(listing.status, 0) << listing.err;
	EXPECT_NE(listing.out.find(". KF0001 (Arvex KIRO3 FlexRay KF0001)\n"), std::string::npos) << listing.out;

	constexpr size_t frames = 40;
	const std::string file = (extcap.dir() / "capture.pcapng").string();
	child_process tshark(TSHARK_EXECUTABLE, {"-i", serial, "-c", std::to_string(frames), "-w", file}, env());
	ASSERT_TRUE(wait_online(*box, tshark)) << tshark.err();

	// Paced, so that the frames arrive after tshark is reading.
	ASSERT_TRUE(box->streamBusRecords(endtoend::four_buses(frames, 200)));

	const auto captured = tshark.wait(60s);
	box->stopStream();
	ASSERT_TRUE(captured) << "tshark did not end: " << tshark.err();
	EXPECT_EQ(captured->status, 0) << captured->err;
	// tshark stops tapwell once it has its frames: offline and closed.
	EXPECT_TRUE(daemon.waitForRequests("close", 1, 10s));
	EXPECT_TRUE(daemon.waitForConnections(serial, 0, 10s));
	EXPECT_FALSE(box->state().networkEnabled);
	// The model's FlexRay extension halted both its controllers on the way.
	constexpr uint8_t halt = 6;
	EXPECT_EQ(eray->commands(0), std::vector<uint8_t>{halt});
	EXPECT_EQ(eray->commands(1), std::vector<uint8_t>{halt});

	endtoend::expect_tshark_decodes_four_buses(file, frames, env());
}

// In the SocketCAN link type a frame is CAN FD by its reserved bytes being
// zero: every CAN FD frame must show as CAN FD with its flags, every classic
// frame as CAN with its length code.
TEST_F(TsharkEndToEndTest, CanFdFramesDecodeAsCanFdAndClassicFramesAsCan) {
	const auto can = [](uint32_t id, bool extended, std::vector<uint8_t> data) {
		sim::CanRecord record;
		record.arbitrationId = id;
		record.extended = extended;
		record.data = std::move(data);
		return record;
	};
	sim::CanRecord classic = can(0x123, false, {1, 2, 3, 4, 5, 6, 7, 8});
	sim::CanRecord remote = can(0x18DAF110, true, {});
	remote.remote = true;
	remote.dlc = 4;
	sim::CanRecord switched = can(0x18DAF110, true, std::vector<uint8_t>(64, 0xA5));
	switched.canFd = true;
	switched.bitRateSwitch = true;
	sim::CanRecord passive = can(0x456, false, std::vector<uint8_t>(12, 0x5A));
	passive.canFd = true;
	passive.errorStateIndicator = true;
	sim::CanRecord plain = can(0x7FF, false, {8, 7, 6, 5, 4, 3, 2, 1});
	plain.canFd = true;

	struct Expected {
		const char* name;
		sim::CanRecord record;
		std::vector<std::string> fields;
	};
	const std::vector<std::string> fields = {"_ws.col.Protocol", "can.id",          "can.len",         "can.flags.xtd",
	                                         "can.flags.rtr",    "canfd.flags.brs", "canfd.flags.esi", "_ws.malformed"};
	// can.id in decimal.
	const std::vector<Expected> expected = {
	    {"classic", classic, {"CAN", "291", "8", "0", "0", "", "", ""}},
	    // A remote frame carries no data; Wireshark shows its length code.
	    {"classic remote", remote, {"CAN", "417001744", "4", "1", "1", "", "", ""}},
	    {"FD, bit rate switch", switched, {"CANFD", "417001744", "64", "1", "", "1", "0", ""}},
	    {"FD, error state indicator", passive, {"CANFD", "1110", "12", "0", "", "0", "1", ""}},
	    {"FD without flags", plain, {"CANFD", "2047", "8", "0", "", "0", "0", ""}},
	};
	sim::StreamSpec spec;
	for (const auto& e : expected)
		spec.records.push_back(e.record);
	spec.count = 4 * expected.size();
	spec.recordsPerSecond = 200;

	const std::string file = (extcap.dir() / "canfd.pcapng").string();
	child_process tshark(TSHARK_EXECUTABLE, {"-i", serial, "-c", std::to_string(spec.count), "-w", file}, env());
	ASSERT_TRUE(wait_online(*box, tshark)) << tshark.err();
	ASSERT_TRUE(box->streamBusRecords(spec));
	const auto captured = tshark.wait(60s);
	box->stopStream();
	ASSERT_TRUE(captured) << "tshark did not end: " << tshark.err();
	EXPECT_EQ(captured->status, 0) << captured->err;

	std::vector<std::string> args = {"-n", "-r", file, "-T", "fields", "-E", "separator=|"};
	for (const auto& field : fields) {
		args.push_back("-e");
		args.push_back(field);
	}
	const process_result decoded = run_process(TSHARK_EXECUTABLE, args, env());
	ASSERT_EQ(decoded.status, 0) << decoded.err;
	const auto lines = endtoend::split(decoded.out, '\n');
	ASSERT_EQ(lines.size(), spec.count) << decoded.out;
	for (size_t i = 0; i < lines.size(); i++) {
		const Expected& e = expected[i % expected.size()];
		SCOPED_TRACE(e.name);
		auto values = endtoend::split(lines[i], '|');
		values.resize(e.fields.size());
		EXPECT_EQ(values, e.fields);
	}
}

// tshark asks the link types of an interface before it captures, and checks
// a capture filter by running the extcap program with it.
TEST_F(TsharkEndToEndTest, AnswersLinkTypesAndRefusesCaptureFilters) {
	const process_result types = run_process(TSHARK_EXECUTABLE, {"-i", serial, "-L"}, env());
	EXPECT_EQ(types.status, 0) << types.err;
	EXPECT_NE(types.out.find("tapwell"), std::string::npos) << types.out;

	const process_result filtered =
	    run_process(TSHARK_EXECUTABLE, {"-i", serial, "-f", "x", "-c", "1", "-a", "duration:20"}, env());
	EXPECT_NE(filtered.status, 0);
	EXPECT_NE((filtered.out + filtered.err).find("capture filters are not supported; use a display filter instead"),
	          std::string::npos)
	    << filtered.err;
	EXPECT_FALSE(box->state().networkEnabled) << "nothing was captured unfiltered";
}

TEST_F(TsharkEndToEndTest, CapturesEveryFrameOfAMultiChannelModel) {
	constexpr size_t frames = 60;
	const std::string file = (extcap.dir() / "records.pcapng").string();
	const process_result listing = run_process(TSHARK_EXECUTABLE, {"-D"}, env());
	ASSERT_EQ(listing.status, 0) << listing.err;
	std::string position;
	for (const auto& line : endtoend::split(listing.out, '\n'))
		if (line.find(". " + recordStreamSerial + " (") != std::string::npos)
			position = line.substr(0, line.find('.'));
	ASSERT_FALSE(position.empty()) << listing.out;
	child_process tshark(TSHARK_EXECUTABLE, {"-i", position, "-c", std::to_string(frames), "-w", file}, env());
	ASSERT_TRUE(wait_online(*recordStreamBox, tshark)) << tshark.err();

	sim::CanRecord can;
	can.arbitrationId = 0x123;
	can.data = {1, 2, 3};
	sim::FlexRayRecord flexray;
	flexray.netId = 85; // FLEXRAY_01, the FlexRay network of these models
	flexray.slotId = 7;
	flexray.payload.assign(4, 0xF1);
	sim::EthernetRecord ethernet;
	ethernet.frame = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, 0x08, 0x06};
	ethernet.frame.resize(1500, 0xE5);
	sim::StreamSpec spec;
	spec.records = {can, flexray, ethernet};
	spec.count = frames;
	spec.recordsPerSecond = 300;
	ASSERT_TRUE(recordStreamBox->streamBusRecords(spec));

	const auto captured = tshark.wait(60s);
	recordStreamBox->stopStream();
	ASSERT_TRUE(captured) << "tshark did not end: " << tshark.err();
	EXPECT_EQ(captured->status, 0) << captured->err;
	EXPECT_TRUE(daemon.waitForConnections(recordStreamSerial, 0, 10s));
	// Every packet tapwell sent arrived inside a host record.
	EXPECT_EQ(recordStreamBox->parserStats().checksumErrors + recordStreamBox->parserStats().unknownHeaders, 0u);

	const process_result decoded =
	    run_process(TSHARK_EXECUTABLE,
	                {"-n", "-r", file, "-T", "fields", "-E", "separator=|", "-e", "frame.interface_name", "-e",
	                 "can.id", "-e", "flexray.fid", "-e", "eth.type", "-e", "_ws.malformed"},
	                env());
	ASSERT_EQ(decoded.status, 0) << decoded.err;
	const auto lines = endtoend::split(decoded.out, '\n');
	ASSERT_EQ(lines.size(), frames) << decoded.out;
	// can.id in decimal: 0x123.
	const std::vector<std::string> expected = {"DW CAN 01|291|||", "FlexRay 01||7||", "Ethernet 01|||0x0806|"};
	for (size_t i = 0; i < lines.size(); i++)
		EXPECT_EQ(lines[i], expected[i % 3]);
}

} // namespace
