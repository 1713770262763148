// Reads a capture file made of every writer's blocks back with tshark, the
// reader our users open captures with, and checks what it decodes.
#include "tapwell/pcapng.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Link-layer type numbers from the pcap registry. Each goes into an interface block and tells
// tshark which dissector to use for that interface's packets.
constexpr uint16_t linkEthernet = 1;
constexpr uint16_t linkFlexRay = 210;
constexpr uint16_t linkLin = 212;
constexpr uint16_t linkSocketCan = 227;

// A packet names its interface by position, so these must follow the order in which writeCapture
// adds the interface blocks.
constexpr uint32_t ifCan = 0;
constexpr uint32_t ifLin = 1;
constexpr uint32_t ifFlexRay = 2;
constexpr uint32_t ifEthernet = 3;

// The digits run down to single nanoseconds, so a reader or writer that rounds to microseconds
// gives a visibly different time. Frame n carries this value plus n - 1.
constexpr uint64_t firstTimestamp = 1700000000123456789; // ns since the Unix epoch

// The fields read for every frame, in the order of the columns tshark prints.
const std::vector<std::string> fieldNames = {
    "frame.number",
    "frame.interface_id",
    "frame.interface_name",
    "frame.interface_description",
    "frame.cap_len",
    "frame.time_epoch",
    "_ws.malformed",
    "_ws.expert.severity",
    "can.id",
    "can.flags.xtd",
    "can.flags.rtr",
    "can.len",
    "canfd.flags.brs",
    "_ws.col.Protocol",
    "lin.protected_id",
    "lin.frame_id",
    "lin.checksum_type",
    "lin.length",
    "lin.errors.no_slave_response",
    "flexray.ch",
    "flexray.ti",
    "flexray.fid",
    "flexray.cc",
    "flexray.pl",
    "flexray.hcrc",
    "flexray.nfi",
    "flexray.sl",
    "eth.dst",
    "eth.src",
    "eth.type",
};

using Frame = std::map<std::string, std::string>;

struct TsharkRun {
	// Stays -1 when tshark cannot be started or is ended by a signal, so a check against 0 fails
	// in both cases.
	int status = -1;
	std::string out;
	std::string err;
};

std::string readFile(const fs::path& path) {
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

// Runs tshark without a shell, its output streams going to files in `dir`.
TsharkRun runTshark(const std::vector<std::string>& args, const fs::path& dir) {
	// With files instead of pipes nobody has to drain the output while waitpid blocks, however
	// much tshark prints.
	const fs::path outPath = dir / "stdout";
	const fs::path errPath = dir / "stderr";
	std::vector<std::string> argv = {TSHARK_EXECUTABLE};
	argv.insert(argv.end(), args.begin(), args.end());
	std::vector<char*> cargv;
	// The pointers refer to the strings inside argv, so argv must stay unchanged until posix_spawn
	// has returned.
	for (std::string& arg : argv)
		cargv.push_back(arg.data());
	cargv.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	pid_t pid = -1;
	const int spawned = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);

	TsharkRun run;
	// posix_spawn returns its error number instead of setting errno, hence strerror on the result.
	if (spawned != 0) {
		run.err = std::string("cannot start ") + TSHARK_EXECUTABLE + ": " + std::strerror(spawned);
		return run;
	}
	int wstatus = 0;
	if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
		run.status = WEXITSTATUS(wstatus);
	run.out = readFile(outPath);
	run.err = readFile(errPath);
	return run;
}

std::vector<std::string> split(const std::string& text, char separator) {
	std::vector<std::string> parts;
	std::string part;
	std::istringstream in(text);
	while (std::getline(in, part, separator))
		parts.push_back(part);
	// getline yields no last part when the text ends in the separator: "a|b|" would give two parts
	// instead of three. The last columns are empty for every frame that is not Ethernet, and
	// without this step SetUp would reject such lines for having too few values. Empty text still
	// gives no parts at all.
	if (!text.empty() && text.back() == separator)
		parts.emplace_back();
	return parts;
}

// Appends blocks to the capture file through one reused buffer, the way the
// capture writes into its FIFO.
class CaptureFile {
public:
	explicit CaptureFile(const fs::path& path) : out(path, std::ios::binary | std::ios::trunc) {}

	template <typename Writer>
	void add(Writer write) {
		// Passed by reference: it goes in as the room in the buffer and comes back as the length
		// of the block to write.
		size_t size = buf.size();
		// A failed assertion returns from add only. The test is marked as failed, but writeCapture
		// carries on with the next block.
		ASSERT_TRUE(write(buf.data(), size));
		out.write(reinterpret_cast<const char*>(buf.data()), std::streamsize(size));
		ASSERT_TRUE(out.good());
	}
	void close() { out.close(); }

private:
	std::ofstream out;
	std::array<uint8_t, 65536> buf{};
};

// Every test gets its own directory, capture file and tshark run. SetUp turns each output line
// into a map from field name to printed text, and the tests compare those texts. They assert the
// number of frames first, because frame() throws for a frame that is not there.
class PcapngTsharkTest : public ::testing::Test {
protected:
	void SetUp() override {
		// mkdtemp replaces the X characters in place, so it needs a writable string, which
		// afterwards holds the real path.
		std::string pattern = (fs::path(testing::TempDir()) / "pcapng-tshark-XXXXXX").string();
		ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
		dir = pattern;
		writeCapture(dir / "capture.pcapng");

		// -n keeps addresses numeric, as the Ethernet test expects. occurrence=a prints every
		// value of a repeated field, joined by the aggregator, which is why the severity column is
		// split at commas later.
		std::vector<std::string> args = {"-n",          "-r",          (dir / "capture.pcapng").string(),
		                                 "-T",          "fields",      "-E",
		                                 "separator=|", "-E",          "occurrence=a",
		                                 "-E",          "aggregator=,"};
		for (const std::string& field : fieldNames) {
			args.push_back("-e");
			args.push_back(field);
		}
		run = runTshark(args, dir);
		for (const std::string& line : split(run.out, '\n')) {
			// Output that ends in a newline makes split return an empty last part, which is not a
			// frame.
			if (line.empty())
				continue;
			const std::vector<std::string> values = split(line, '|');
			// Values are matched to names by position alone, so a missing column or a '|' inside a
			// value would shift the rest. A fatal failure here also keeps the test body from
			// running.
			ASSERT_EQ(values.size(), fieldNames.size()) << line;
			Frame frame;
			for (size_t i = 0; i < values.size(); i++)
				frame[fieldNames[i]] = values[i];
			frames.push_back(frame);
		}
	}
	void TearDown() override {
		// With an error code argument a failed removal does not throw out of the teardown.
		std::error_code ignored;
		fs::remove_all(dir, ignored);
	}

	// The order of the calls is part of the expectations: the section comes first, then the
	// interfaces in the order of their ids, then the packets, whose positions become tshark's
	// frame numbers.
	static void writeCapture(const fs::path& path) {
		CaptureFile file(path);
		uint64_t timestamp = firstTimestamp;
		std::vector<uint8_t> bytes(64);
		for (size_t i = 0; i < bytes.size(); i++)
			bytes[i] = uint8_t(0xA0 + i);

		file.add(
		    [](uint8_t* b, size_t& s) { return pcapng::generate_shb("unit test box", "none", "tapwell test", b, s); });
		file.add(
		    [](uint8_t* b, size_t& s) { return pcapng::generate_idb(linkSocketCan, "HSCAN", "HS CAN bus", b, s); });
		file.add([](uint8_t* b, size_t& s) { return pcapng::generate_idb(linkLin, "LIN", "LIN 1", b, s); });
		file.add([](uint8_t* b, size_t& s) { return pcapng::generate_idb(linkFlexRay, "FLEXRAY", "FlexRay 1", b, s); });
		file.add(
		    [](uint8_t* b, size_t& s) { return pcapng::generate_idb(linkEthernet, "ETHERNET", "Ethernet 1", b, s); });

		// 1: CAN FD, extended identifier, bit rate switch, 64 bytes
		file.add([&](uint8_t* b, size_t& s) {
			// The top bit of the identifier is SocketCAN's extended-frame flag. Without it
			// 0x98DAF110 is 0x18DAF110, the 417001744 that the CAN test expects.
			return pcapng::generate_epb_can(ifCan, timestamp++, 0x98DAF110, 0x05, 0x0F, bytes.data(), 64, b, s);
		});
		// 2: classic remote frame, standard identifier, no data
		file.add([&](uint8_t* b, size_t& s) {
			// 0x40000000 is SocketCAN's remote-request flag, which leaves identifier 0x123, or
			// 291.
			return pcapng::generate_epb_can(ifCan, timestamp++, 0x40000123, 0, 0, nullptr, 0, b, s);
		});
		// 3: classic data frame
		file.add([&](uint8_t* b, size_t& s) {
			return pcapng::generate_epb_can(ifCan, timestamp++, 0x7DF, 0, 8, bytes.data(), 8, b, s);
		});
		// 4: LIN frame id 0x12 (protected 0x92), enhanced checksum
		file.add([&](uint8_t* b, size_t& s) {
			// A protected identifier is the six-bit frame id with two parity bits on top. For 0x12
			// the lower parity bit is 0 and the upper one 1, giving 0x80 + 0x12 = 0x92.
			return pcapng::generate_epb_lin(ifLin, timestamp++, bytes.data(), 8, 0x92, 0x5A, 0, 2, b, s);
		});
		// 5: LIN header without response
		file.add([&](uint8_t* b, size_t& s) {
			// Both parity bits of 0x3C come out as 0, so the protected identifier equals the frame
			// id.
			return pcapng::generate_epb_lin(ifLin, timestamp++, nullptr, 0, 0x3C, 0, 0x01, 1, b, s);
		});
		// 6: FlexRay frame on channel A
		file.add([&](uint8_t* b, size_t& s) {
			// The payload length in a FlexRay header counts two-byte words, so 5 goes with the 10
			// bytes passed below. The null frame indicator is inverted on the bus: true marks a
			// frame with real data.
			const pcapng::FlexRayHeader header{
			    .nullFrameIndicator = true, .frameId = 42, .payloadLength = 5, .headerCrc = 0x123, .cycle = 17};
			return pcapng::generate_epb_flexray_data(ifFlexRay, timestamp++, bytes.data(), 10, false, header, 0, b, s);
		});
		// 7: FlexRay null frame on channel B with the widest id and cycle
		file.add([&](uint8_t* b, size_t& s) {
			// The frame id has 11 bits and the cycle 6, so 0x7FF and 63 set every bit, and a field
			// that is shifted or masked wrongly shows up as a smaller number.
			const pcapng::FlexRayHeader header{
			    .nullFrameIndicator = false, .frameId = 0x7FF, .payloadLength = 0, .headerCrc = 0x7FF, .cycle = 63};
			return pcapng::generate_epb_flexray_data(ifFlexRay, timestamp++, nullptr, 0, true, header, 0, b, s);
		});
		// 8: FlexRay symbol on channel B
		file.add([&](uint8_t* b, size_t& s) {
			return pcapng::generate_epb_flexray_symbol(ifFlexRay, timestamp++, 30, true, b, s);
		});
		// 9 and 10: Ethernet frames of 60 and 61 bytes
		std::vector<uint8_t> ethernet = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02,
		                                 0x00, 0x5E, 0x10, 0x20, 0x30, 0x88, 0xB5};
		ethernet.resize(61, 0x55);
		// 60 bytes end on a four-byte boundary and 61 need three bytes of padding, so both cases
		// of the block layout are read back.
		for (size_t length : {60, 61}) {
			file.add([&](uint8_t* b, size_t& s) {
				return pcapng::generate_epb_ethernet(ifEthernet, timestamp++, ethernet.data(), length, b, s);
			});
		}
		file.close();
	}

	// Counts from 1 like tshark and the numbered comments in writeCapture.
	const Frame& frame(size_t number) const { return frames.at(number - 1); }

	fs::path dir;
	TsharkRun run;
	std::vector<Frame> frames;
};

TEST_F(PcapngTsharkTest, ReadsTheWholeFileWithoutComplaint) {
	EXPECT_EQ(run.status, 0) << run.err;
	// tshark's only other line on the error stream is its notice when run as root.
	for (const std::string& line : split(run.err, '\n'))
		EXPECT_TRUE(line.empty() || line.starts_with("Running as user")) << line;
	ASSERT_EQ(frames.size(), 10u);

	// Severities grow with their seriousness, so chats and notes pass, while warnings and errors
	// fail. A frame without expert information has an empty column, which splits into no parts and
	// skips the loop.
	constexpr long warnSeverity = 0x00600000;
	for (const Frame& f : frames) {
		SCOPED_TRACE("frame " + f.at("frame.number"));
		EXPECT_EQ(f.at("_ws.malformed"), "");
		for (const std::string& severity : split(f.at("_ws.expert.severity"), ','))
			EXPECT_LT(std::strtol(severity.c_str(), nullptr, 0), warnSeverity);
	}
}

TEST_F(PcapngTsharkTest, FramesKeepTheirInterfaceAndNanosecondTime) {
	ASSERT_EQ(frames.size(), 10u);
	struct Expected {
		size_t number;
		const char* interfaceId;
		const char* name;
		const char* description;
		const char* capturedLength;
	};
	// The captured length includes the header that the link type puts before the data: 8 + 64 = 72
	// for CAN, 8 + 8 = 16 for LIN and 7 + 10 = 17 for the FlexRay frame. The symbol is 2 bytes in
	// all, and Ethernet adds nothing to its 61.
	for (Expected e : {
	         Expected{1, "0", "HSCAN", "HS CAN bus", "72"},
	         Expected{4, "1", "LIN", "LIN 1", "16"},
	         Expected{6, "2", "FLEXRAY", "FlexRay 1", "17"},
	         Expected{8, "2", "FLEXRAY", "FlexRay 1", "2"},
	         Expected{10, "3", "ETHERNET", "Ethernet 1", "61"},
	     }) {
		SCOPED_TRACE(e.number);
		const Frame& f = frame(e.number);
		EXPECT_EQ(f.at("frame.interface_id"), e.interfaceId);
		EXPECT_EQ(f.at("frame.interface_name"), e.name);
		EXPECT_EQ(f.at("frame.interface_description"), e.description);
		EXPECT_EQ(f.at("frame.cap_len"), e.capturedLength);
	}
	EXPECT_EQ(frame(1).at("frame.time_epoch"), "1700000000.123456789");
	// Nine frames after the first, so 789 has become 798 in the last digits.
	EXPECT_EQ(frame(10).at("frame.time_epoch"), "1700000000.123456798");
}

TEST_F(PcapngTsharkTest, DecodesCanIdentifiersAndFlags) {
	ASSERT_EQ(frames.size(), 10u);
	struct Expected {
		size_t number;
		const char* id;
		const char* extended;
		const char* remote; // classic frames only
		const char* length;
		const char* protocol;
		const char* bitRateSwitch; // CAN FD frames only
	};
	// tshark prints can.id in decimal and without the flag bits, which have columns of their own.
	// A flag that does not exist for the kind of frame is an empty column, not "0".
	for (Expected e : {
	         Expected{1, "417001744", "1", "", "64", "CANFD", "1"}, // 0x18DAF110
	         Expected{2, "291", "0", "1", "0", "CAN", ""},          // 0x123
	         Expected{3, "2015", "0", "0", "8", "CAN", ""},         // 0x7DF
	     }) {
		SCOPED_TRACE(e.number);
		const Frame& f = frame(e.number);
		EXPECT_EQ(f.at("can.id"), e.id);
		EXPECT_EQ(f.at("can.flags.xtd"), e.extended);
		EXPECT_EQ(f.at("can.flags.rtr"), e.remote);
		EXPECT_EQ(f.at("can.len"), e.length);
		EXPECT_EQ(f.at("_ws.col.Protocol"), e.protocol);
		EXPECT_EQ(f.at("canfd.flags.brs"), e.bitRateSwitch);
	}
}

TEST_F(PcapngTsharkTest, DecodesLinProtectedIdentifier) {
	ASSERT_EQ(frames.size(), 10u);
	EXPECT_EQ(frame(4).at("lin.protected_id"), "0x92");
	EXPECT_EQ(frame(4).at("lin.frame_id"), "0x12");
	EXPECT_EQ(frame(4).at("lin.checksum_type"), "2");
	EXPECT_EQ(frame(4).at("lin.length"), "8");
	EXPECT_EQ(frame(4).at("lin.errors.no_slave_response"), "0");

	EXPECT_EQ(frame(5).at("lin.protected_id"), "0x3c");
	EXPECT_EQ(frame(5).at("lin.length"), "0");
	EXPECT_EQ(frame(5).at("lin.errors.no_slave_response"), "1");
}

TEST_F(PcapngTsharkTest, DecodesFlexRayFramesAndSymbol) {
	ASSERT_EQ(frames.size(), 10u);
	const Frame& data = frame(6);
	EXPECT_EQ(data.at("flexray.ch"), "0");
	// The type field tells frames from symbols: 0x01 here, 0x02 for the symbol below.
	EXPECT_EQ(data.at("flexray.ti"), "0x01");
	EXPECT_EQ(data.at("flexray.fid"), "42");
	EXPECT_EQ(data.at("flexray.cc"), "17");
	EXPECT_EQ(data.at("flexray.pl"), "5");
	EXPECT_EQ(data.at("flexray.hcrc"), "291");
	EXPECT_EQ(data.at("flexray.nfi"), "1");

	const Frame& null = frame(7);
	EXPECT_EQ(null.at("flexray.ch"), "1");
	EXPECT_EQ(null.at("flexray.fid"), "2047");
	EXPECT_EQ(null.at("flexray.cc"), "63");
	EXPECT_EQ(null.at("flexray.hcrc"), "2047");
	EXPECT_EQ(null.at("flexray.nfi"), "0");

	const Frame& symbol = frame(8);
	EXPECT_EQ(symbol.at("flexray.ch"), "1");
	EXPECT_EQ(symbol.at("flexray.ti"), "0x02");
	EXPECT_EQ(symbol.at("flexray.sl"), "30");
}

TEST_F(PcapngTsharkTest, DecodesEthernetHeader) {
	ASSERT_EQ(frames.size(), 10u);
	for (size_t number : {9, 10}) {
		SCOPED_TRACE(number);
		EXPECT_EQ(frame(number).at("eth.dst"), "ff:ff:ff:ff:ff:ff");
		EXPECT_EQ(frame(number).at("eth.src"), "02:00:5e:10:20:30");
		EXPECT_EQ(frame(number).at("eth.type"), "0x88b5");
	}
	EXPECT_EQ(frame(9).at("frame.cap_len"), "60");
}

} // namespace
