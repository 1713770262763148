#pragma once

// The tapwell program against the fake sharing daemon and its simulated
// devices, run as Wireshark runs it: the fixture of the end-to-end tests.
#include "tapwell/helpurl.h"
#include "test/doubles/fakepivotd.h"
#include "test/doubles/simflexray.h"
#include "test/tapwell/endtoendhelpers.h"
#include "test/tapwell/fiforeader.h"
#include "test/tapwell/pcapngblocks.h"
#include "test/tapwell/subprocess.h"

#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <thread>

namespace endtoend {

using namespace std::chrono_literals;
namespace sim = velnor::sim;

constexpr uint64_t device_epoch_ns = 1167609600000000000ull;
// What no run may take longer than; a run that does is a hang.
constexpr auto run_limit = 30s;

// A model with CAN, LIN, FlexRay and Ethernet networks; the finder picks it
// by the first two characters.
inline const std::string flexray_box = "KF0001";
inline const std::string can_box = "K30002";
// Captured networks of the FlexRay box: 15 CAN, 3 Ethernet, 4 LIN, 6 FlexRay.
constexpr size_t flexray_box_interfaces = 28;

// One record of each bus, as a KF box receives them.
inline sim::StreamSpec every_bus(size_t count, double per_second = 0) {
	sim::CanRecord can;
	can.arbitrationId = 0x18DAF110;
	can.extended = true;
	can.canFd = true;
	can.bitRateSwitch = true;
	can.data.assign(64, 0xC4);
	sim::CanRecord remote;
	remote.netId = 42; // DW CAN 02
	remote.arbitrationId = 0x123;
	remote.remote = true;
	remote.dlc = 4;
	sim::LinRecord lin;
	lin.id = 0x21;
	lin.data = {1, 2, 3, 4};
	lin.enhancedChecksum = true;
	sim::FlexRayRecord flexray;
	flexray.slotId = 0x155;
	flexray.cycle = 0x2A;
	flexray.sync = true;
	flexray.headerCrc = 0x4D3;
	flexray.payload.assign(8, 0xF1);
	sim::EthernetRecord ethernet;
	ethernet.frame = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, 0x08, 0x00};
	ethernet.frame.resize(60, 0xE7);
	ethernet.fcs = 0x11223344;

	sim::StreamSpec spec;
	spec.records = {can, remote, lin, flexray, ethernet};
	spec.count = count;
	spec.recordsPerSecond = per_second;
	spec.firstTick = 1000;
	return spec;
}

class EndToEndTest : public ::testing::Test {
protected:
	void SetUp() override {
		box = daemon.addDevice(flexray_box, profile(flexray_box));
		ASSERT_TRUE(box);
		// The box's FlexRay controllers answer the halts of going offline.
		eray = std::make_unique<sim::SimulatedFlexRay>(box);
		ASSERT_TRUE(daemon.addDevice(can_box, profile(can_box)));
		ASSERT_TRUE(daemon.startWithin(10s)) << "the daemon port is taken";
	}

	static sim::DeviceProfile profile(const std::string& serial) {
		sim::DeviceProfile profile;
		profile.serial = serial;
		return profile;
	}

	static process_result run(const std::vector<std::string>& args, const environment& env = quiet()) {
		return run_process(TAPWELL_BINARY, args, env);
	}

	// Times the device was told to enable network communication.
	static size_t enables(const sim::SimulatedDevice& device) {
		size_t count = 0;
		for (const auto& message : device.received()) {
			if (sim::CommandKey::For(message) == sim::CommandKey::Of(sim::command::EnableNetworkCommunication) &&
			    !message.payload.empty() && message.payload[0] == 1)
				count++;
		}
		return count;
	}

	std::unique_ptr<child_process> start_capture(const fifo_reader& reader, std::vector<std::string> extra = {},
	                                             const std::string& serial = flexray_box) {
		enables_before = enables(*daemon.device(serial));
		std::vector<std::string> args = {"--capture", "--extcap-interface", serial, "--fifo", reader.path()};
		args.insert(args.end(), extra.begin(), extra.end());
		return std::make_unique<child_process>(TAPWELL_BINARY, args, quiet());
	}

	// Online once this run has enabled network communication.
	bool wait_online(const std::shared_ptr<sim::SimulatedDevice>& device, child_process& tapwell) {
		return wait_for([&] { return enables(*device) != enables_before && device->state().networkEnabled; },
		                [&] { return tapwell.running(); });
	}

	// Offline and closed: communication disabled, the daemon told to close,
	// and no data connection left.
	void expect_offline_and_closed(const std::string& serial) {
		const auto device = daemon.device(serial);
		EXPECT_FALSE(device->state().networkEnabled);
		EXPECT_TRUE(daemon.waitForRequests("close", 1, 5s));
		EXPECT_TRUE(daemon.waitForConnections(serial, 0, 5s));
	}

	sim::FakePivotd daemon;
	std::shared_ptr<sim::SimulatedDevice> box;
	std::unique_ptr<sim::SimulatedFlexRay> eray;
	size_t enables_before = 0;
};

} // namespace endtoend
