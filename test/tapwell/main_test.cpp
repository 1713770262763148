/*
 * Runs the built program as a child process and checks its exit status, standard output and
 * standard error for extcap requests, refused capture arguments, searches that find no device, and
 * logging. The tests go through run_tapwell, which takes the arguments and a few environment
 * changes, lays those over quiet_environment and hands both to run_process. The expected texts
 * rely on no sharing daemon listening on this machine, so nothing here gets as far as opening a
 * device.
 */
#include "tapwell/helpurl.h"
#include "test/tapwell/subprocess.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using environment = std::map<std::string, std::optional<std::string>>;

// Every run starts from a known logging set-up; a case adds to it.
environment quiet_environment(const environment& extra = {}) {
	environment env{
	    {"SPDLOG_LEVEL", std::nullopt},
	    {"TAPWELL_LOGFILE_PATH", std::nullopt},
	    {"LIBVELNOR_PRINT_EVENTS", std::nullopt},
	    {"LIBVELNOR_USE_PIVOTD", std::nullopt},
	};
	// Assignment rather than insert lets a case replace a base entry: SPDLOG_LEVEL set to off has
	// to win over the empty value above.
	for (const auto& [name, value] : extra)
		env[name] = value;
	return env;
}

process_result run_tapwell(const std::vector<std::string>& args, const environment& extra = {}) {
	return run_process(TAPWELL_BINARY, args, quiet_environment(extra));
}

std::string read_file(const std::filesystem::path& path) {
	std::ifstream file(path);
	std::stringstream content;
	content << file.rdbuf();
	return content.str();
}

class TempDirectory {
public:
	TempDirectory() {
		std::string pattern = (std::filesystem::temp_directory_path() / "tapwell_log_XXXXXX").string();
		path = mkdtemp(pattern.data());
	}
	// The directory goes with the object, so a test that leaves early through an ASSERT still
	// cleans up, and files in it must be read before the object goes out of scope.
	~TempDirectory() { std::filesystem::remove_all(path); }
	std::filesystem::path path;
};

// Has both values that --capture insists on, so that a case built on it gets past that check and
// fails on what it adds, or on the device search.
const std::vector<std::string> capture_base = {"--capture", "--extcap-interface", "SK0001", "--fifo", "/tmp/none"};

std::vector<std::string> capture_with(std::vector<std::string> extra) {
	std::vector<std::string> args = capture_base;
	args.insert(args.end(), extra.begin(), extra.end());
	return args;
}

} // namespace

// The first known request on the command line decides: --version before --capture prints the
// version, while the other way round a capture starts and ends with 255, as there is no device.
// The text refusing a capture filter is expected on standard output here, where it is the answer
// to a check; with --capture it belongs on standard error.
TEST(TapwellRequests, ExitStatusAndStandardOutput) {
	const std::string version = "tapwell version 26.2.1\n";
	const std::string header = std::string("extcap {version=1.0}{help=") + tapwell_help_url + "}\n";
	const struct {
		const char* name;
		std::vector<std::string> args;
		int status;
		std::string out;
	} cases[] = {
	    {"version", {"--version"}, 0, version},
	    {"version before capture wins", {"--version", "--capture"}, 0, version},
	    {"skips unknown arguments before the request", {"-x", "extra", "--version"}, 0, version},
	    {"no arguments", {}, 0, ""},
	    {"only unknown arguments", {"--versions", "--VERSION", "--version=1", "capture"}, 0, ""},
	    {"config", {"--extcap-config"}, 0, ""},
	    {"config for an interface", {"--extcap-config", "--extcap-interface", "SK0001"}, 0, ""},
	    {"config before version", {"--extcap-config", "--version"}, 0, ""},
	    {"link type of an interface",
	     {"--extcap-dlts", "--extcap-interface", "KF0001"},
	     0,
	     "dlt {number=147}{name=tapwell}{display=Vehicle networks (link type per network)}\n"},
	    {"capture filter check",
	     {"--extcap-interface", "KF0001", "--extcap-capture-filter", "can.id == 1"},
	     255,
	     "tapwell: capture filters are not supported; use a display filter instead\n"},
	    {"empty capture filter", {"--extcap-interface", "KF0001", "--extcap-capture-filter", ""}, 0, ""},
	    // No daemon runs: the header line alone.
	    {"interfaces", {"--extcap-interfaces"}, 0, header},
	    {"capture before version captures",
	     {"--capture", "--version", "--extcap-interface", "SK0001", "--fifo", "f"},
	     255,
	     ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// Logging off, so that only the answer itself reaches standard output.
		const process_result result = run_tapwell(c.args, {{"SPDLOG_LEVEL", "off"}});
		EXPECT_EQ(result.status, c.status);
		EXPECT_EQ(result.out, c.out);
	}
}

// Status, output and message are compared whole, so a refusal must stop the run before the device
// search adds a line of its own. 9223372036854775808 is 2^63, one more than a signed 64-bit number
// holds.
TEST(TapwellCapture, RefusedArgumentsNameTheProblemOnStandardError) {
	const struct {
		const char* name;
		std::vector<std::string> args;
		std::string err;
	} cases[] = {
	    {"no interface", {"--capture", "--fifo", "f"}, "tapwell: --capture needs --extcap-interface and its value\n"},
	    {"no fifo", {"--capture", "--extcap-interface", "SK0001"}, "tapwell: --capture needs --fifo and its value\n"},
	    {"fifo as last argument",
	     {"--capture", "--extcap-interface", "SK0001", "--fifo"},
	     "tapwell: --capture needs --fifo and its value\n"},
	    {"empty item", capture_with({"--can", "1,,2"}), "tapwell: --can \"1,,2\": \"\" is not a network number\n"},
	    {"empty first item", capture_with({"--lin", ",1"}), "tapwell: --lin \",1\": \"\" is not a network number\n"},
	    {"not a number", capture_with({"--flexray", "x1"}),
	     "tapwell: --flexray \"x1\": \"x1\" is not a network number\n"},
	    {"capture filter",
	     capture_with({"--extcap-capture-filter", "host 1"}),
	     "tapwell: capture filters are not supported; use a display filter instead\n"},
	    {"beyond 64 bits", capture_with({"--ethernet", "9223372036854775808"}),
	     "tapwell: --ethernet \"9223372036854775808\": \"9223372036854775808\" is out of range\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const process_result result = run_tapwell(c.args);
		EXPECT_EQ(result.status, 255);
		EXPECT_EQ(result.out, "");
		EXPECT_EQ(result.err, c.err);
	}
}

// No daemon runs here. Standard error, which Wireshark shows whole, is the
// one line that names what the search asked and what failed; the console log
// stays off unless SPDLOG_LEVEL asks for it.
TEST(TapwellCapture, NoDeviceNamesWhatTheSearchAskedAndWhatFailed) {
	const std::string daemon_down = "the device-sharing daemon on UDP 127.0.0.1:26741: Could not reach Pivotd; ensure "
	                                "it is installed and running (with LIBVELNOR_USE_PIVOTD=0, tapwell searches raw "
	                                "Ethernet, USB serial and USB itself)\n";
	// The trailing comma is accepted: "1,2,3," gets as far as the device search, whereas an empty
	// item at the start or in the middle is refused as no network number.
	const process_result capture = run_tapwell(capture_with({"--can", "1,2,3,"}));
	EXPECT_EQ(capture.status, 255);
	EXPECT_EQ(capture.out, "");
	EXPECT_EQ(capture.err, "tapwell: no device with serial number \"SK0001\" found: " + daemon_down);

	// The listing's standard output stays the extcap lines alone.
	const process_result listing = run_tapwell({"--extcap-interfaces"});
	// Finding nothing is a valid answer to a listing, so the status is 0, where the capture above
	// ends with 255.
	EXPECT_EQ(listing.status, 0);
	EXPECT_EQ(listing.out, std::string("extcap {version=1.0}{help=") + tapwell_help_url + "}\n");
	EXPECT_EQ(listing.err, "tapwell: no device found: " + daemon_down);

	// The direct transports find no device of the maker on this machine.
	const process_result direct = run_tapwell(capture_base, {{"LIBVELNOR_USE_PIVOTD", "0"}});
	EXPECT_EQ(direct.status, 255);
	// Only the start of the message is fixed here; the count of newlines still holds the whole of
	// standard error to one line.
	EXPECT_TRUE(direct.err.starts_with("tapwell: no device with serial number \"SK0001\" found: raw Ethernet, USB "
	                                   "serial and USB show no device"))
	    << direct.err;
	EXPECT_EQ(std::count(direct.err.begin(), direct.err.end(), '\n'), 1) << direct.err;
}

// Standard output is the extcap answer alone; the console log goes to
// standard error.
TEST(TapwellLogging, TraceLevelShowsStartAndArgumentsOnStandardError) {
	// The second argument contains a quote to show that the log escapes it; being unknown, it does
	// not disturb the version request before it. The searches are for parts of lines, so whatever
	// the pattern puts before the level is free to vary.
	const process_result result = run_tapwell({"--version", "a\"b"}, {{"SPDLOG_LEVEL", "trace"}});
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.out, "tapwell version 26.2.1\n");
	EXPECT_NE(result.err.find("[trace] started\n"), std::string::npos) << result.err;
	EXPECT_NE(result.err.find("[trace] args: [\"" + std::string(TAPWELL_BINARY) + "\", \"--version\", \"a\\\"b\"]\n"),
	          std::string::npos)
	    << result.err;

	const process_result capture = run_tapwell(capture_with({}), {{"SPDLOG_LEVEL", "info"}});
	EXPECT_EQ(capture.out, "");
	EXPECT_NE(capture.err.find("[error] no libvelnor capture device found\n"), std::string::npos) << capture.err;
}

TEST(TapwellLogging, LogFileTakesTheLogAndLeavesStandardOutputToTheAnswer) {
	const TempDirectory directory;
	const auto log = directory.path / "tapwell.log";
	const process_result version =
	    run_tapwell({"--version"}, {{"SPDLOG_LEVEL", "trace"}, {"TAPWELL_LOGFILE_PATH", log.string()}});
	EXPECT_EQ(version.status, 0);
	EXPECT_EQ(version.out, "tapwell version 26.2.1\n");
	// The second run writes to the same file, and the checks below look for the argument line of
	// the first run as well, so a run has to append and not truncate.
	const process_result capture =
	    run_tapwell(capture_base, {{"SPDLOG_LEVEL", "trace"}, {"TAPWELL_LOGFILE_PATH", log.string()}});
	EXPECT_EQ(capture.status, 255);
	EXPECT_EQ(capture.out, "");

	const std::string content = read_file(log);
	EXPECT_NE(content.find("[tapwell] [trace] started\n"), std::string::npos) << content;
	EXPECT_NE(content.find("[tapwell] [trace] args: [\"" + std::string(TAPWELL_BINARY) + "\", \"--version\"]\n"),
	          std::string::npos)
	    << content;
	EXPECT_NE(content.find("[tapwell] [error] no libvelnor capture device found\n"), std::string::npos) << content;
}

TEST(TapwellLogging, UnusableLogFileIsReportedAndTheRunGoesOn) {
	// /dev/null is not a directory, so no file can be opened below it, whatever rights the tests
	// run with.
	const process_result result = run_tapwell({"--version"}, {{"TAPWELL_LOGFILE_PATH", "/dev/null/tapwell.log"}});
	EXPECT_EQ(result.status, 0);
	EXPECT_TRUE(result.err.starts_with("failed to initialize logging ")) << result.err;
	EXPECT_EQ(result.out, "tapwell version 26.2.1\n");
}
