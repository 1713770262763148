#pragma once

// What the end-to-end tests share whatever transport they reach the device
// through: tapwell's environment, the traffic they stream, and tshark as the
// extcap host.
#include "test/doubles/simulateddevice.h"
#include "test/tapwell/fiforeader.h"
#include "test/tapwell/pcapngblocks.h"
#include "test/tapwell/subprocess.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace endtoend {

using environment = std::map<std::string, std::optional<std::string>>;

// No log output, no log file, no event printing, and the transports' own
// defaults, unless `extra` sets them.
inline environment quiet(const environment& extra = {}) {
	environment env{
	    {"SPDLOG_LEVEL", "off"},
	    {"TAPWELL_LOGFILE_PATH", std::nullopt},
	    {"LIBVELNOR_PRINT_EVENTS", std::nullopt},
	    {"LIBVELNOR_USE_PIVOTD", std::nullopt},
	};
	for (const auto& [name, value] : extra)
		env[name] = value;
	return env;
}

// How long a test waits for a run to reach a state: generous, as the
// machine may be loaded, and still within what a run may take.
constexpr std::chrono::seconds wait_limit{20};

// Polls until `done` holds; false once `still_running` says the process
// waited on has ended, or the wait limit passed.
inline bool wait_for(const std::function<bool()>& done, const std::function<bool()>& still_running) {
	const auto deadline = std::chrono::steady_clock::now() + wait_limit;
	while (!done()) {
		if (std::chrono::steady_clock::now() > deadline || !still_running())
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return true;
}

// Online once `device` has network communication enabled, while `host`
// (tapwell, or the tshark running it) still runs.
inline bool wait_online(const velnor::sim::SimulatedDevice& device, child_process& host) {
	return wait_for([&] { return device.state().networkEnabled; }, [&] { return host.running(); });
}

inline size_t packets_in(const fifo_reader& reader) {
	return pcapng_test::parse(reader.bytes()).packets.size();
}

// At least `count` packets came through the FIFO.
inline bool wait_packets(const fifo_reader& reader, size_t count) {
	return wait_for([&] { return packets_in(reader) >= count; }, [] { return true; });
}

inline std::vector<std::string> split(const std::string& text, char separator) {
	std::vector<std::string> parts;
	std::string part;
	std::istringstream in(text);
	while (std::getline(in, part, separator))
		parts.push_back(part);
	return parts;
}

// A CAN, a LIN, a FlexRay and an Ethernet frame in turn, as a KF box
// receives them.
inline velnor::sim::StreamSpec four_buses(size_t count, double per_second) {
	velnor::sim::CanRecord can;
	can.arbitrationId = 0x18DAF110;
	can.extended = true;
	can.data = {1, 2, 3, 4, 5, 6, 7, 8};
	velnor::sim::LinRecord lin;
	lin.id = 0x21;
	lin.data = {1, 2, 3, 4};
	velnor::sim::FlexRayRecord flexray;
	flexray.slotId = 0x155;
	flexray.cycle = 5;
	flexray.payload.assign(8, 0xF1);
	velnor::sim::EthernetRecord ethernet;
	ethernet.frame = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, 0x08, 0x06};
	ethernet.frame.resize(60, 0);
	velnor::sim::StreamSpec spec;
	spec.records = {can, lin, flexray, ethernet};
	spec.count = count;
	spec.recordsPerSecond = per_second;
	spec.firstTick = 1000;
	return spec;
}

// Going offline reached the device whole: after the last enable of network
// communication came the disable and then, last of all, the offline LED
// state (4, as the simulated device has no status bit 2 set).
inline void expect_offline_sequence_last(const velnor::sim::SimulatedDevice& device) {
	namespace sim = velnor::sim;
	const sim::CommandKey enable = sim::CommandKey::Of(sim::command::EnableNetworkCommunication);
	const sim::CommandKey led = sim::CommandKey::Of(sim::command::UpdateLEDState);
	std::vector<std::pair<bool, uint8_t>> after_last_enable; // (is the LED command, its byte)
	for (const auto& message : device.received()) {
		const auto key = sim::CommandKey::For(message);
		if (key != enable && key != led)
			continue;
		if (key == enable && !message.payload.empty() && message.payload[0] == 1)
			after_last_enable.clear();
		else if (!message.payload.empty())
			after_last_enable.emplace_back(key == led, message.payload[0]);
	}
	const std::vector<std::pair<bool, uint8_t>> offline = {{false, 0}, {true, 4}};
	ASSERT_GE(after_last_enable.size(), offline.size()) << "the offline sequence did not reach the device";
	EXPECT_EQ(std::vector(after_last_enable.end() - long(offline.size()), after_last_enable.end()), offline);
	EXPECT_FALSE(device.state().networkEnabled);
	EXPECT_EQ(device.state().ledState, 4);
}

// A personal Wireshark configuration folder with tapwell in its extcap
// folder, where tshark looks for extcap programs; removed with the object.
class personal_extcap {
public:
	explicit personal_extcap(const std::string& prefix) {
		std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
		if (mkdtemp(pattern.data()) == nullptr)
			throw std::runtime_error("cannot make a folder in " + std::filesystem::temp_directory_path().string());
		root = pattern;
		const std::filesystem::path extcap = root / "config" / "wireshark" / "extcap";
		std::filesystem::create_directories(extcap);
		std::filesystem::copy_file(TAPWELL_BINARY, extcap / "tapwell");
	}
	~personal_extcap() { std::filesystem::remove_all(root); }
	personal_extcap(const personal_extcap&) = delete;
	personal_extcap& operator=(const personal_extcap&) = delete;

	// A folder of the test's own, for its capture files.
	const std::filesystem::path& dir() const { return root; }
	// Wireshark's configuration home, for XDG_CONFIG_HOME.
	std::string config_home() const { return (root / "config").string(); }

private:
	std::filesystem::path root;
};

#ifdef TSHARK_EXECUTABLE
// tshark decodes `file`, a capture of `frames` frames of four_buses(), as
// the frames that were sent, each on its own network and none malformed.
inline void expect_tshark_decodes_four_buses(const std::string& file, size_t frames, const environment& env) {
	const std::vector<std::string> fields = {
	    "frame.interface_name", "_ws.malformed", "can.id",     "can.flags.xtd", "lin.frame_id",
	    "lin.length",           "flexray.fid",   "flexray.cc", "eth.src",       "eth.type"};
	std::vector<std::string> args = {"-n", "-r", file, "-T", "fields", "-E", "separator=|"};
	for (const auto& field : fields) {
		args.push_back("-e");
		args.push_back(field);
	}
	const process_result decoded = run_process(TSHARK_EXECUTABLE, args, env);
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

} // namespace endtoend
