// These tests bind the daemon's fixed discovery port, so they run one at a
// time (CTest resource lock pivotd_port).

#include "test/doubles/fakepivotd.h"
#include "test/velnor/platform/posix/pivotdtesting.h"
#include "velnor/platform/posix/pivotd.h"

#include <cstring>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using velnor::testing::ResetEvents;
using velnor::testing::TakeEvents;
using velnor::testing::TakeEventTypes;
using Type = APIEvent::Type;
using Clock = std::chrono::steady_clock;
using Serials = std::vector<std::string>;

// Keeps the order of the list, so comparing the result checks number, order and duplicates at
// once.
Serials serialsOf(const std::vector<FoundDevice>& found) {
	Serials serials;
	for (const auto& record : found)
		serials.emplace_back(record.serial);
	return serials;
}

// GoogleTest builds a new fixture for each test, so replies and devices set on the fake in one
// test do not reach the next. A failed assertion in SetUp skips the test body.
class PivotdFindTest : public ::testing::Test {
protected:
	sim::FakePivotd daemon;

	void SetUp() override {
		ResetEvents();
		ASSERT_TRUE(daemon.start()) << "127.0.0.1:26741 is taken";
	}
};

// Uses no fixture, so no fake is started here. The 500 ms bound is far below the five seconds an
// unanswered exchange takes, so a Find that merely timed out would fail.
TEST(PivotdFindWithoutDaemonTest, NoDaemonIsReportedAtOnce) {
	ResetEvents();
	std::vector<FoundDevice> found;
	const auto start = Clock::now();
	Pivotd::Find(found);
	EXPECT_LT(Clock::now() - start, 500ms);
	EXPECT_TRUE(found.empty());
	EXPECT_EQ(TakeEventTypes(), std::vector<Type>{Type::PivotdNotRunning});
}

// Each exchange waits up to five seconds for the daemon's answer: one that
// never comes is a daemon that is not running, one that comes late is taken.
TEST_F(PivotdFindTest, EachExchangeWaitsFiveSecondsForTheAnswer) {
	// With a device registered, the empty list below can only come from the missing version
	// answer.
	daemon.addDevice("AB1234");
	daemon.setReply("version", sim::PivotdReply::Silent());
	std::vector<FoundDevice> found;
	auto start = Clock::now();
	Pivotd::Find(found);
	const auto unanswered = Clock::now() - start;
	EXPECT_GE(unanswered, 5000ms);
	// Two unanswered exchanges would take at least ten seconds, so this bound shows that Find
	// gives up after the first.
	EXPECT_LT(unanswered, 10s);
	EXPECT_TRUE(found.empty());
	EXPECT_EQ(TakeEventTypes(), std::vector<Type>{Type::PivotdNotRunning});

	daemon.setReply("version", sim::PivotdReply::Late("2", 2500ms));
	start = Clock::now();
	Pivotd::Find(found);
	// The lower bound proves that the answer really was late and was waited for.
	EXPECT_GE(Clock::now() - start, 2500ms);
	EXPECT_EQ(serialsOf(found), Serials{"AB1234"});
	EXPECT_TRUE(TakeEventTypes().empty());
}

TEST_F(PivotdFindTest, DaemonVersionBelow2IsOutdated) {
	struct Case {
		const char* version;
		std::vector<Type> events;
		bool listed;
	};
	// Only the digits at the start count: "2\n" passes as 2, while "two" has none and is an
	// invalid response rather than an old version.
	const std::vector<Case> cases = {
	    {"1", {Type::PivotdOutdatedError}, false},
	    {"0", {Type::PivotdOutdatedError}, false},
	    {"2", {}, true},
	    {"3", {}, true},
	    {"2\n", {}, true},
	    {"two", {Type::PivotdInvalidResponseError}, false},
	    {"", {Type::PivotdInvalidResponseError}, false},
	};
	daemon.addDevice("AB1234");
	for (const auto& c : cases) {
		SCOPED_TRACE(c.version);
		ResetEvents();
		// Without this the request counts below would include those of the earlier cases.
		daemon.clearRequests();
		daemon.setVersion(c.version);
		std::vector<FoundDevice> found;
		Pivotd::Find(found);
		EXPECT_EQ(TakeEventTypes(), c.events);
		EXPECT_EQ(found.size(), c.listed ? 1u : 0u);
		// The list is requested only after the version has been accepted; an outdated or
		// unreadable one ends the search before that.
		EXPECT_EQ(daemon.requests("find").size(), c.listed ? 1u : 0u);
		EXPECT_EQ(daemon.requests("version").at(0).datagram, "2 version");
	}
}

TEST_F(PivotdFindTest, EachGoodLineOfTheListIsADevice) {
	struct Case {
		const char* name;
		std::string reply;
		Serials serials;
		std::vector<Type> events;
	};
	// Each bad line raises its own event and costs only itself: in the case with three lines, the
	// first and third give two events and CD5678 between them is still listed.
	const std::vector<Case> cases = {
	    {"one line ended by a line feed", "AB1234 127.0.0.1 40000\n", {"AB1234"}, {}},
	    {"two lines, no line feed at the end",
	     "AB1234 127.0.0.1 40000\nCD5678 127.0.0.2 40001",
	     {"AB1234", "CD5678"},
	     {}},
	    {"tokens after the port", "AB1234 127.0.0.1 40000 spare tokens\n", {"AB1234"}, {}},
	    {"short serial", "K3 127.0.0.1 40000", {"K3"}, {}},
	    {"empty reply", "", {}, {Type::PivotdNoDevicesFound}},
	    {"only empty lines", "\n\n", {}, {Type::PivotdNoDevicesFound}},
	    {"serial and address only", "AB1234 127.0.0.1\n", {}, {Type::PivotdInvalidResponseError}},
	    {"serial only", "AB1234", {}, {Type::PivotdInvalidResponseError}},
	    {"bad port among good lines",
	     "AB1234 127.0.0.1 port\nCD5678 127.0.0.1 40001\nEF9012 127.0.0.1 99999999999\n",
	     {"CD5678"},
	     {Type::PivotdInvalidResponseError, Type::PivotdInvalidResponseError}},
	    {"port above 65535", "AB1234 127.0.0.1 65536", {}, {Type::PivotdInvalidResponseError}},
	    {"port 0", "AB1234 127.0.0.1 0", {}, {Type::PivotdInvalidResponseError}},
	    {"address of another host", "AB1234 192.0.2.7 40000", {}, {Type::PivotdInvalidResponseError}},
	    {"two blanks make an empty address", "AB1234  127.0.0.1 40000", {}, {Type::PivotdInvalidResponseError}},
	    {"serial longer than 6 characters", "AB12345 127.0.0.1 40000", {}, {Type::PivotdInvalidResponseError}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ResetEvents();
		// The scripted reply stands in for the fake's own list, so no device has to be added.
		daemon.setReply("find", sim::PivotdReply::Text(c.reply));
		// Find appends and keeps what was there.
		std::vector<FoundDevice> found(1);
		std::strcpy(found[0].serial, "OLD001");
		Pivotd::Find(found);
		Serials expected = {"OLD001"};
		expected.insert(expected.end(), c.serials.begin(), c.serials.end());
		EXPECT_EQ(serialsOf(found), expected);
		// Starts at 1 because element 0 is the record planted above, not one that Find filled in.
		for (size_t i = 1; i < found.size(); ++i) {
			EXPECT_EQ(found[i].handle, 0);
			EXPECT_EQ(found[i].productId, 0);
			EXPECT_TRUE(found[i].makeDriver);
		}
		// Taking the events empties the list, so types and severities must both come from this one
		// copy.
		const auto events = TakeEvents();
		std::vector<Type> types;
		for (const auto& event : events) {
			types.push_back(event.getType());
			if (event.getType() == Type::PivotdNoDevicesFound) {
				EXPECT_EQ(event.getSeverity(), APIEvent::Severity::Info);
			}
		}
		EXPECT_EQ(types, c.events);
	}
}

TEST_F(PivotdFindTest, ListLongerThanTheReplyBufferKeepsOnlyItsWholeLines) {
	// 23 bytes a line: 22 whole lines fit in 512 bytes, the 23rd is cut
	// after "AB1022 127.0.0.1 4", which must not become a device on port 4.
	std::string reply;
	Serials whole;
	for (int i = 0; i < 30; ++i) {
		const std::string serial = "AB" + std::to_string(1000 + i);
		reply += serial + " 127.0.0.1 " + std::to_string(40000 + i) + "\n";
		// The serials AB1000 to AB1021 are expected.
		if (i < 22)
			whole.push_back(serial);
	}
	daemon.setReply("find", sim::PivotdReply::Text(reply));
	std::vector<FoundDevice> found;
	Pivotd::Find(found);
	EXPECT_EQ(serialsOf(found), whole);
	// One event covers the whole cut: the eight lost lines are not reported singly.
	EXPECT_EQ(TakeEventTypes(), std::vector<Type>{Type::PivotdInvalidResponseError});

	// A list of exactly the buffer's size is whole.
	reply.resize(23 * 22);
	// 22 lines of 23 bytes make 506; five line feeds and the "C" bring the reply to exactly 512.
	// The empty lines raise no events.
	reply += std::string(512 - reply.size() - 1, '\n') + "C";
	daemon.setReply("find", sim::PivotdReply::Text(reply));
	// Find appends, so the 22 devices of the first call would otherwise be counted again.
	found.clear();
	Pivotd::Find(found);
	EXPECT_EQ(found.size(), 22u);
	EXPECT_EQ(TakeEventTypes(), std::vector<Type>{Type::PivotdInvalidResponseError}); // the line "C"
}

TEST_F(PivotdFindTest, FoundDevicesOpenThroughTheirControlEndpoints) {
	auto first = daemon.addDevice("AB1234");
	auto second = daemon.addDevice("CD5678");
	std::vector<FoundDevice> found;
	Pivotd::Find(found);
	ASSERT_EQ(serialsOf(found), (Serials{"AB1234", "CD5678"}));
	EXPECT_TRUE(TakeEventTypes().empty());

	for (auto& record : found) {
		SCOPED_TRACE(record.serial);
		teskdevice_t identity(record, 0);
		auto driver = record.makeDriver([](APIEvent::Type, APIEvent::Severity) {}, identity);
		ASSERT_TRUE(driver);
		ASSERT_TRUE(driver->open());
		// The fake sees the connection on its own side, so its view is awaited before its records
		// are read.
		ASSERT_TRUE(daemon.waitForConnections(record.serial, 1, 2s));
		// Devices are opened one after another, so the newest open request must belong to this
		// one.
		EXPECT_EQ(daemon.requests("open").back().endpoint, record.serial);
		ASSERT_TRUE(driver->write({0x01, 0x02, 0x03}));
		EXPECT_TRUE(daemon.waitForBytesFromHost(record.serial, 3, 5s));
		EXPECT_TRUE(driver->close());
		// std::function::target gives a pointer only if the stored callable has exactly this type.
		// This shows that the finder is a plain function with Find's signature, not which function
		// it is.
		EXPECT_EQ(driver->getFinder().target<void (*)(std::vector<FoundDevice>&)>() != nullptr, true);
	}
}

// Only the list goes unanswered here. The version exchange succeeded, so the daemon counts as
// running and the error differs from the one for a silent version request.
TEST_F(PivotdFindTest, UnansweredListIsATransceiveError) {
	daemon.setReply("find", sim::PivotdReply::Silent());
	std::vector<FoundDevice> found;
	Pivotd::Find(found);
	EXPECT_TRUE(found.empty());
	EXPECT_EQ(TakeEventTypes(), std::vector<Type>{Type::PivotdTransceiveError});
}

// The program front of the fake, as another program would run it.
class FakePivotdProgramTest : public ::testing::Test {
protected:
	pid_t child = -1;
	FILE* output = nullptr;

	void TearDown() override {
		// The check matters: kill with -1 would signal every process the user may signal. A
		// positive value here means that a test ended before reaping its child.
		if (child > 0) {
			::kill(child, SIGKILL);
			::waitpid(child, nullptr, 0);
		}
		// Closing the stream also closes the pipe's read end, which fdopen handed over to it.
		if (output)
			std::fclose(output);
	}

	void launch(const std::vector<std::string>& args) {
		int pipeFds[2];
		ASSERT_EQ(::pipe(pipeFds), 0);
		// The pointers refer to the strings in args without copying them. The array is built
		// before the fork, so the child needs no allocation between fork and exec.
		std::vector<char*> argv = {const_cast<char*>(FAKEPIVOTD_BINARY)};
		for (const auto& arg : args)
			argv.push_back(const_cast<char*>(arg.c_str()));
		argv.push_back(nullptr);
		child = ::fork();
		ASSERT_GE(child, 0);
		// The child makes the pipe its standard output and drops both original descriptors. If
		// execv fails, _exit leaves at once without running the exit handlers inherited from the
		// test program.
		if (child == 0) {
			::dup2(pipeFds[1], STDOUT_FILENO);
			::close(pipeFds[0]);
			::close(pipeFds[1]);
			::execv(FAKEPIVOTD_BINARY, argv.data());
			::_exit(127);
		}
		::close(pipeFds[1]);
		// The parent has just closed its write end; while it stayed open, reading would never
		// reach the end of the output after the child exits.
		output = ::fdopen(pipeFds[0], "r");
	}

	// The lines it prints once it serves, one per device after the first.
	std::vector<std::string> readLines(size_t count) {
		// Blocks until enough lines have come or the output ends, so a program that dies early
		// gives a short list. The lines keep their line feeds.
		std::vector<std::string> lines;
		char line[256];
		while (lines.size() < count && std::fgets(line, sizeof(line), output))
			lines.emplace_back(line);
		return lines;
	}
};

TEST_F(FakePivotdProgramTest, ServesTheDevicesItIsToldOfUntilTerminated) {
	launch({"--devices", "3", "--serial", "K30001"});
	// Waiting for the discovery line and three device lines also makes sure that the program is
	// serving before Find asks.
	const auto lines = readLines(4);
	ASSERT_EQ(lines.size(), 4u);
	EXPECT_EQ(lines[0], "fakepivotd: discovery 127.0.0.1:26741\n");

	std::vector<FoundDevice> found;
	Pivotd::Find(found);
	EXPECT_EQ(serialsOf(found), (Serials{"K30001", "KF0001", "KF0002"}));

	ASSERT_EQ(::kill(child, SIGTERM), 0);
	int status = 0;
	ASSERT_EQ(::waitpid(child, &status, 0), child);
	child = -1;
	// True only if the program handled SIGTERM and exited by itself; death by the signal would
	// fail here.
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace velnor
