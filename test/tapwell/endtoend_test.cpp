// The tapwell program itself against the fake sharing daemon and its
// simulated devices: the listing, the configuration and captures into a real
// FIFO, with the faults a capture meets.
#include "test/tapwell/endtoendfixture.h"

#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

using namespace endtoend;

// Compares the whole list, so an extra device, a missing one or a changed order fails as well.
TEST_F(EndToEndTest, InterfacesListsTheSimulatedDevices) {
	const process_result result = run({"--extcap-interfaces"});
	EXPECT_EQ(result.status, 0);
	const std::vector<std::string> expected = {
	    std::string("extcap {version=1.0}{help=") + tapwell_help_url + "}",
	    "interface {value=KF0001}{display=Arvex KIRO3 FlexRay KF0001}",
	    "interface {value=K30002}{display=Arvex KIRO 3 K30002}",
	};
	EXPECT_EQ(split(result.out, '\n'), expected);
	EXPECT_EQ(result.err, "");
}

TEST_F(EndToEndTest, ConfigListsTheNetworksOfOneDevice) {
	const process_result result = run({"--extcap-config", "--extcap-interface", flexray_box});
	EXPECT_EQ(result.status, 0);
	const auto lines = split(result.out, '\n');
	// Four arg lines, one per bus type, then one value line per network.
	ASSERT_EQ(lines.size(), 4 + flexray_box_interfaces);
	EXPECT_EQ(lines[0], "arg {number=0}{call=--ethernet}{display=}{type=multicheck}{group=Ethernet}");
	EXPECT_EQ(lines[3], "arg {number=3}{call=--flexray}{display=}{type=multicheck}{group=FlexRay}");
	// Value lines follow the device's network list, not the arg numbers, so arg 1 comes before arg
	// 0. A line's index less 4 is the network's interface id in a full capture: 4 gives 0 for CAN
	// 01, 19 gives 15 for Ethernet 01, 22 gives 18 for LIN 01, 27 gives 23 for FlexRay 01A.
	EXPECT_EQ(lines[4], "value {arg=1}{value=1}{display=DW CAN 01}{default=true}{enabled=true}");
	EXPECT_EQ(lines[19], "value {arg=0}{value=93}{display=Ethernet 01}{default=true}{enabled=true}");
	EXPECT_EQ(lines[22], "value {arg=2}{value=16}{display=LIN 01}{default=true}{enabled=true}");
	EXPECT_EQ(lines[27], "value {arg=3}{value=80}{display=FlexRay 01A}{default=true}{enabled=true}");

	// An unknown serial, one in the wrong case and none at all: each gives empty output with
	// status 0, not an error. The second shows that serials are compared case-sensitively.
	for (const auto& args : {std::vector<std::string>{"--extcap-config", "--extcap-interface", "KF9999"},
	                         std::vector<std::string>{"--extcap-config", "--extcap-interface", "kf0001"},
	                         std::vector<std::string>{"--extcap-config"}}) {
		SCOPED_TRACE(testing::PrintToString(args));
		const process_result none = run(args);
		EXPECT_EQ(none.status, 0);
		EXPECT_EQ(none.out, "");
	}
}

TEST_F(EndToEndTest, StopSignalEndsACaptureOfEveryBusCleanly) {
	for (const int stop : {SIGTERM, SIGINT}) {
		SCOPED_TRACE(strsignal(stop));
		// Both passes share one daemon, so requests left from the first must not count in the
		// second.
		daemon.clearRequests();
		fifo_reader reader;
		auto tapwell = start_capture(reader);
		ASSERT_TRUE(wait_online(box, *tapwell)) << tapwell->err();
		// The stream starts after the device is online because the packets are counted exactly
		// further down.
		ASSERT_TRUE(box->streamBusRecords(every_bus(500)));
		ASSERT_TRUE(box->waitForStreamEnd(10s));
		// The stop has to wait for all the frames; sent earlier, it could cut off some that are
		// still on their way.
		ASSERT_TRUE(wait_packets(reader, 500));
		tapwell->signal(stop);
		const auto result = tapwell->wait(run_limit);
		// Without a result the process did not end within run_limit, so this must hold before
		// result is dereferenced.
		ASSERT_TRUE(result) << "tapwell hangs";
		EXPECT_EQ(result->status, 0) << result->err;
		EXPECT_EQ(result->err, "");
		expect_offline_and_closed(flexray_box);

		const auto parsed = pcapng_test::parse(reader.finish());
		ASSERT_EQ(parsed.error, "");
		// No bytes after the last whole block: the stop did not cut a block in two.
		EXPECT_EQ(parsed.trailing, 0u);
		ASSERT_EQ(parsed.sections.size(), 1u);
		EXPECT_EQ(parsed.sections[0].hardware, "Arvex KIRO3 FlexRay KF0001");
		EXPECT_EQ(parsed.sections[0].application, "tapwell version 26.2.1");
		ASSERT_EQ(parsed.interfaces.size(), flexray_box_interfaces);
		EXPECT_EQ(parsed.interfaces[0].name, "DW CAN 01");
		EXPECT_EQ(parsed.interfaces[0].link_type, 227);
		ASSERT_EQ(parsed.packets.size(), 500u);

		// Interface ids in the device's list order.
		const uint32_t can01 = 0, can02 = 2, ethernet01 = 15, lin01 = 18, flexray01a = 23;
		EXPECT_EQ(parsed.interfaces[can02].name, "DW CAN 02");
		EXPECT_EQ(parsed.interfaces[ethernet01].link_type, 1);
		EXPECT_EQ(parsed.interfaces[lin01].link_type, 212);
		EXPECT_EQ(parsed.interfaces[flexray01a].name, "FlexRay 01A");
		EXPECT_EQ(parsed.interfaces[flexray01a].link_type, 210);
		// The order in which every_bus cycles through the networks, so packet i belongs to entry i
		// % 5.
		const uint32_t interface_of[] = {can01, can02, lin01, flexray01a, ethernet01};

		for (size_t i = 0; i < parsed.packets.size(); i++) {
			SCOPED_TRACE(i);
			const auto& packet = parsed.packets[i];
			// With the timestamp check this proves that no frame was lost, doubled or moved.
			// Packet 0 lies 25000 ns after the device epoch and packet 1 at 1040 * 25 = 26000 ns,
			// so frames are 1 us apart.
			ASSERT_EQ(packet.interface_id, interface_of[i % 5]);
			// 40 ticks of 25 ns apart, from tick 1000.
			ASSERT_EQ(packet.timestamp, device_epoch_ns + (1000 + 40 * i) * 25);
		}
		using Bytes = std::vector<uint8_t>;
		const auto& fd = parsed.packets[0].data;
		// 8 bytes of header and 64 of data.
		ASSERT_EQ(fd.size(), 72u);
		EXPECT_EQ(Bytes(fd.begin(), fd.begin() + 8), (Bytes{0x98, 0xDA, 0xF1, 0x10, 64, 0x05, 0, 0}));
		EXPECT_EQ(Bytes(fd.begin() + 8, fd.end()), Bytes(64, 0xC4));
		const auto& remote = parsed.packets[1].data;
		ASSERT_GE(remote.size(), 8u);
		EXPECT_EQ(Bytes(remote.begin(), remote.begin() + 4), (Bytes{0x40, 0x00, 0x01, 0x23}));
		EXPECT_EQ(remote[5], 0) << "flags";
		EXPECT_EQ(remote[7], 4) << "DLC";
		const auto& lin = parsed.packets[2].data;
		ASSERT_EQ(lin.size(), 12u);
		// 0x42 is four data bytes with the enhanced checksum. That checksum also covers the
		// protected id, which is why linChecksum gets it below.
		EXPECT_EQ(Bytes(lin.begin(), lin.begin() + 6), (Bytes{1, 0, 0, 0, 0x42, sim::linProtectedId(0x21)}));
		EXPECT_EQ(lin[6], sim::linChecksum({1, 2, 3, 4}, true, sim::linProtectedId(0x21)));
		EXPECT_EQ(lin[7], 0);
		const auto& flexray = parsed.packets[3].data;
		// 7 bytes of header and 8 of payload. The header gives the payload as 4 words, so its
		// length byte is 4 << 1 | 1 = 9, the low bit being the top bit of the CRC 0x4D3.
		ASSERT_EQ(flexray.size(), 15u);
		EXPECT_EQ(Bytes(flexray.begin(), flexray.begin() + 7),
		          (Bytes{0x01, 0x00, 0x20 | 0x10 | 0x01, 0x55, uint8_t(4 << 1 | 1), uint8_t(0x4D3 >> 2 & 0xFF),
		                 uint8_t((0x4D3 & 3) << 6 | 0x2A)}));
		const auto& ethernet = parsed.packets[4].data;
		ASSERT_EQ(ethernet.size(), 60u) << "without the frame check sequence";
		// The type field follows two addresses of 6 bytes, so finding it at offset 12 shows that
		// nothing was put before the frame.
		EXPECT_EQ(ethernet[12], 0x08);
	}
}

TEST_F(EndToEndTest, SelectionLimitsTheCapture) {
	fifo_reader reader;
	// The numbers are those of the value lines in the configuration; 16 is LIN 01. LIN is given
	// first, yet CAN 02 gets the first interface, as the order comes from the device's list.
	auto tapwell = start_capture(reader, {"--lin", "16", "--can", "42"});
	ASSERT_TRUE(wait_online(box, *tapwell)) << tapwell->err();
	ASSERT_TRUE(box->streamBusRecords(every_bus(50)));
	ASSERT_TRUE(box->waitForStreamEnd(10s));
	// 50 records over five networks are 10 each, so the two selected ones give 20.
	ASSERT_TRUE(wait_packets(reader, 20));
	tapwell->signal(SIGTERM);
	const auto result = tapwell->wait(run_limit);
	ASSERT_TRUE(result);
	EXPECT_EQ(result->status, 0) << result->err;
	const auto parsed = pcapng_test::parse(reader.finish());
	ASSERT_EQ(parsed.interfaces.size(), 2u);
	EXPECT_EQ(parsed.interfaces[0].name, "DW CAN 02");
	EXPECT_EQ(parsed.interfaces[1].name, "LIN 01");
	EXPECT_EQ(parsed.packets.size(), 20u);
}

TEST_F(EndToEndTest, UnknownSerialFailsWithTheLogLine) {
	fifo_reader reader;
	// The log level is set so that the library's own error line reaches stderr. Other log lines
	// may come with it, so the checks look for that line anywhere and for the program's reason at
	// the end.
	const process_result result =
	    run({"--capture", "--extcap-interface", "KF9999", "--fifo", reader.path()}, quiet({{"SPDLOG_LEVEL", "info"}}));
	EXPECT_EQ(result.status, 255);
	EXPECT_EQ(result.out, "");
	EXPECT_NE(result.err.find("[error] no libvelnor capture device found\n"), std::string::npos) << result.err;
	// The reason names the daemon asked and what it lists.
	EXPECT_TRUE(result.err.ends_with("tapwell: no device with serial number \"KF9999\" found: the device-sharing "
	                                 "daemon on UDP 127.0.0.1:26741 lists only KF0001, K30002\n"))
	    << result.err;
	EXPECT_TRUE(reader.finish().empty()) << "the FIFO is not written";
}

TEST_F(EndToEndTest, FifoThatCannotBeOpenedFails) {
	const process_result result = run({"--capture", "--extcap-interface", flexray_box, "--fifo", "/nonexistent/fifo"});
	EXPECT_EQ(result.status, 255);
	EXPECT_EQ(result.err, "tapwell: cannot open the FIFO \"/nonexistent/fifo\": No such file or directory\n");
	// A failed open must leave the device alone: it is not taken online for a capture that has
	// nowhere to go.
	EXPECT_FALSE(box->state().networkEnabled);
}

TEST_F(EndToEndTest, StopBeforeTheDeviceIsOnlineEndsCleanly) {
	// The daemon takes its time to open the device; the stop comes meanwhile.
	daemon.setReply("open", sim::PivotdReply::Late("127.0.0.1 " + std::to_string(daemon.dataPort(flexray_box)), 1s));
	fifo_reader reader;
	auto tapwell = start_capture(reader);
	// Places the stop inside the one-second delay: the daemon has the open request, and its answer
	// is still to come.
	ASSERT_TRUE(daemon.waitForRequests("open", 1, 10s));
	tapwell->signal(SIGTERM);
	const auto result = tapwell->wait(run_limit);
	ASSERT_TRUE(result) << "tapwell hangs";
	EXPECT_EQ(result->status, 0) << result->err;
	// Going offline sends the same command with 0 as first payload byte, so the command itself is
	// allowed and the value is what counts.
	for (const auto& message : box->received()) {
		if (sim::CommandKey::For(message) == sim::CommandKey::Of(sim::command::EnableNetworkCommunication)) {
			EXPECT_EQ(message.payload.at(0), 0) << "never told to go online";
		}
	}
	EXPECT_FALSE(box->state().networkEnabled);
	// A capture stopped this early still has to leave output that parses.
	const auto parsed = pcapng_test::parse(reader.finish());
	EXPECT_EQ(parsed.error, "");
	EXPECT_EQ(parsed.packets.size(), 0u);
}

TEST_F(EndToEndTest, ReaderClosingTheFifoEndsTheCapture) {
	// This reader closes the FIFO after 16384 bytes. A packet block takes at least 32 bytes, so
	// that is at most 512 packets, far fewer than the million records streamed: the capture can't
	// run out of frames first.
	fifo_reader reader(16384);
	auto tapwell = start_capture(reader);
	ASSERT_TRUE(wait_online(box, *tapwell)) << tapwell->err();
	ASSERT_TRUE(box->streamBusRecords(every_bus(1000000, 50000)));
	const auto result = tapwell->wait(run_limit);
	// Comes before the assertion, which would leave the test with the stream still running.
	box->stopStream();
	ASSERT_TRUE(result) << "tapwell hangs";
	// A reader that goes away is a normal end, so the status is 0, not 255.
	EXPECT_EQ(result->status, 0) << result->err;
	EXPECT_TRUE(reader.closed_early());
	expect_offline_and_closed(flexray_box);
	const auto parsed = pcapng_test::parse(reader.finish());
	EXPECT_EQ(parsed.error, "");
	// Trailing bytes are not checked here, since the reader stops at a byte count that need not be
	// the end of a block.
	EXPECT_GT(parsed.packets.size(), 0u);
}

TEST_F(EndToEndTest, LostDeviceEndsTheCaptureWithEveryFrameBefore) {
	const struct {
		const char* name;
		std::function<void(sim::FakePivotd&, sim::SimulatedDevice&)> lose;
	} cases[] = {
	    {"the daemon closes the stream",
	     [](sim::FakePivotd& d, sim::SimulatedDevice&) { d.dropConnections(flexray_box); }},
	    // The heartbeat finds a device that stays silent and closes it.
	    {"the device goes silent",
	     [](sim::FakePivotd&, sim::SimulatedDevice& device) { device.setDefaultBehaviour(sim::Behaviour::Silent()); }},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// Undoes a silent device from an earlier case, so the order of the cases does not matter.
		box->setDefaultBehaviour(sim::Behaviour::Normal());
		fifo_reader reader;
		auto tapwell = start_capture(reader);
		ASSERT_TRUE(wait_online(box, *tapwell)) << tapwell->err();
		ASSERT_TRUE(box->streamBusRecords(every_bus(2000)));
		ASSERT_TRUE(box->waitForStreamEnd(10s));
		// Must come before the loss: the message below names exactly 2000 frames, and a frame
		// still under way could be lost with the device.
		ASSERT_TRUE(wait_packets(reader, 2000)) << packets_in(reader);
		c.lose(daemon, *box);
		const auto result = tapwell->wait(run_limit);
		ASSERT_TRUE(result) << "tapwell hangs";
		// Unlike a stop signal or a closed FIFO, a lost device is a failure, though the frames
		// captured until then are kept.
		EXPECT_EQ(result->status, 255);
		EXPECT_NE(result->err.find("tapwell: \"Arvex KIRO3 FlexRay KF0001\" was lost during the capture; 2000 frames "
		                           "were captured\n"),
		          std::string::npos)
		    << result->err;
		const auto parsed = pcapng_test::parse(reader.finish());
		EXPECT_EQ(parsed.error, "");
		EXPECT_EQ(parsed.trailing, 0u);
		EXPECT_EQ(parsed.packets.size(), 2000u);
	}
}

// Uses no fixture, so the daemon it starts has no devices. An empty list is a success and still
// prints the header line.
TEST(EndToEndNoDevice, InterfacesWithoutDevicesIsTheHeaderAlone) {
	sim::FakePivotd daemon;
	ASSERT_TRUE(daemon.startWithin(10s));
	const process_result result = run_process(TAPWELL_BINARY, {"--extcap-interfaces"}, quiet());
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.out, std::string("extcap {version=1.0}{help=") + tapwell_help_url + "}\n");
}

} // namespace

namespace {

// The way the README has users try tapwell without hardware: the fake daemon
// program streaming frames to whoever takes its device online.
TEST(EndToEndProgram, FakeDaemonProgramStreamsIntoACapture) {
	child_process daemon(FAKEPIVOTD_BINARY, {"--serial", "KF0001", "--stream", "2000"}, quiet());
	const auto deadline = std::chrono::steady_clock::now() + 10s;
	// Starting tapwell before the device is announced could end in an unknown serial. The loop
	// also stops at once if the daemon exits, instead of using up the 10 seconds.
	while (daemon.out().find("fakepivotd: device KF0001") == std::string::npos) {
		ASSERT_TRUE(daemon.running()) << daemon.err();
		ASSERT_LT(std::chrono::steady_clock::now(), deadline);
		std::this_thread::sleep_for(10ms);
	}
	fifo_reader reader;
	child_process tapwell(TAPWELL_BINARY, {"--capture", "--extcap-interface", "KF0001", "--fifo", reader.path()},
	                      quiet());
	const auto enough = std::chrono::steady_clock::now() + 20s;
	// Running out of time is not reported here: tapwell is stopped first, and the count check on
	// the finished output then fails.
	while (pcapng_test::parse(reader.bytes()).packets.size() < 100 && std::chrono::steady_clock::now() < enough)
		std::this_thread::sleep_for(20ms);
	tapwell.signal(SIGTERM);
	const auto result = tapwell.wait(run_limit);
	ASSERT_TRUE(result) << "tapwell hangs";
	EXPECT_EQ(result->status, 0) << result->err;

	const auto parsed = pcapng_test::parse(reader.finish());
	EXPECT_EQ(parsed.error, "");
	ASSERT_GE(parsed.packets.size(), 100u);
	// Timestamped with the time they were sent.
	const uint64_t now = uint64_t(
	    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
	        .count());
	// The subtraction is unsigned, so a timestamp ahead of the clock wraps to a huge value and
	// fails too. 60 s leaves room for the waits above.
	EXPECT_LT(now - parsed.packets[0].timestamp, uint64_t(60e9));
	// Collects the ids that packets really use; an interface announced without any frames does not
	// count.
	std::set<uint32_t> interfaces;
	for (const auto& packet : parsed.packets)
		interfaces.insert(packet.interface_id);
	EXPECT_EQ(interfaces.size(), 4u) << "CAN, LIN, FlexRay and Ethernet";

	// The daemon is stopped after the capture has ended, so tapwell does not see its device
	// vanish.
	daemon.signal(SIGTERM);
	const auto stopped = daemon.wait(run_limit);
	ASSERT_TRUE(stopped);
	EXPECT_EQ(stopped->status, 0);
}

} // namespace
