// tapwell against the fake sharing daemon under the conditions a capture
// meets in use: a reader that stalls, an output that fills up, a daemon that
// answers slowly or loses a client's connection, stops at awkward moments.
#include "test/tapwell/endtoendfixture.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace endtoend;
using Clock = std::chrono::steady_clock;

const sim::CommandKey enable_network = sim::CommandKey::Of(sim::command::EnableNetworkCommunication);
const sim::CommandKey update_led = sim::CommandKey::Of(sim::command::UpdateLEDState);
const sim::CommandKey keep_alive = sim::CommandKey::Of(sim::command::NetworkCommunicationKeepAlive);

class RealConditionsTest : public EndToEndTest {
protected:
	static double seconds_since(Clock::time_point start) {
		return std::chrono::duration<double>(Clock::now() - start).count();
	}
	static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds patience) {
		const auto deadline = Clock::now() + patience;
		while (!done()) {
			if (Clock::now() > deadline)
				return false;
			std::this_thread::sleep_for(10ms);
		}
		return true;
	}
};

TEST_F(RealConditionsTest, ReaderThatPausesTenSecondsLosesNothing) {
	fifo_reader reader;
	auto tapwell = start_capture(reader);
	ASSERT_TRUE(wait_online(box, *tapwell)) << tapwell->err();
	ASSERT_TRUE(box->streamBusRecords(every_bus(1000000, 2000)));
	std::this_thread::sleep_for(1s);
	reader.pause_for(10s);
	std::this_thread::sleep_for(11s);
	ASSERT_TRUE(tapwell->running()) << "the capture survives the stalled reader: " << tapwell->err();
	box->stopStream();
	const size_t sent = box->streamedRecords();
	EXPECT_GT(sent, 20000u);
	EXPECT_TRUE(wait_packets(reader, sent)) << packets_in(reader) << " of " << sent;
	tapwell->signal(SIGTERM);
	const auto result = tapwell->wait(run_limit);
	ASSERT_TRUE(result) << "tapwell hangs";
	EXPECT_EQ(result->status, 0) << result->err;
	EXPECT_EQ(result->err, "") << "no frame was dropped";
	const auto parsed = pcapng_test::parse(reader.finish());
	EXPECT_EQ(parsed.error, "");
	EXPECT_EQ(parsed.packets.size(), sent);
}

// What going offline sends before the close is the last the device hears:
// the disable and then the offline LED state, every time.
TEST_F(RealConditionsTest, DisableAndOfflineLedReachTheDeviceBeforeEveryClose) {
	for (int run = 0; run < 5; run++) {
		SCOPED_TRACE(run);
		box->clearReceived();
		fifo_reader reader;
		auto tapwell = start_capture(reader);
		ASSERT_TRUE(wait_online(box, *tapwell)) << tapwell->err();
		tapwell->signal(SIGTERM);
		const auto result = tapwell->wait(run_limit);
		ASSERT_TRUE(result);
		EXPECT_EQ(result->status, 0) << result->err;
		ASSERT_TRUE(daemon.waitForConnections(flexray_box, 0, 5s));
		const auto received = box->received();
		size_t last_enable = received.size();
		for (size_t i = 0; i < received.size(); i++) {
			if (sim::CommandKey::For(received[i]) == enable_network && received[i].payload.at(0) == 1)
				last_enable = i;
		}
		ASSERT_LT(last_enable, received.size());
		bool disabled = false;
		bool led_after_disable = false;
		for (size_t i = last_enable + 1; i < received.size(); i++) {
			const auto key = sim::CommandKey::For(received[i]);
			if (key == enable_network && received[i].payload.at(0) == 0)
				disabled = true;
			if (key == update_led && disabled)
				led_after_disable = true;
		}
		EXPECT_TRUE(disabled);
		EXPECT_TRUE(led_after_disable);
		EXPECT_FALSE(box->state().networkEnabled);
	}
}

// A run that lost its data connection could not disable the networks; the
// daemon must not count it as a client afterwards, or the next run's stop
// would leave them enabled.
TEST_F(RealConditionsTest, RunAfterALostConnectionStillDisablesTheNetworks) {
	{
		fifo_reader reader;
		auto tapwell = start_capture(reader);
		ASSERT_TRUE(wait_online(box, *tapwell)) << tapwell->err();
		daemon.dropConnections(flexray_box);
		const auto result = tapwell->wait(run_limit);
		ASSERT_TRUE(result);
		EXPECT_EQ(result->status, 255);
	}
	EXPECT_EQ(daemon.comCount(flexray_box), 0u);
	fifo_reader reader;
	auto tapwell = start_capture(reader);
	ASSERT_TRUE(wait_online(box, *tapwell)) << tapwell->err();
	tapwell->signal(SIGTERM);
	const auto result = tapwell->wait(run_limit);
	ASSERT_TRUE(result);
	EXPECT_EQ(result->status, 0) << result->err;
	EXPECT_FALSE(box->state().networkEnabled);
	EXPECT_EQ(daemon.comCount(flexray_box), 0u);
}

TEST_F(RealConditionsTest, EveryRecordSentBeforeALossReachesTheFifo) {
	fifo_reader reader;
	auto tapwell = start_capture(reader);
	ASSERT_TRUE(wait_online(box, *tapwell)) << tapwell->err();
	// The first keep-alive comes once going online is over; a loss before
	// that is a capture that never started.
	ASSERT_TRUE(box->waitForCount(keep_alive, 1, 5s));
	ASSERT_TRUE(box->streamBusRecords(every_bus(20000)));
	ASSERT_TRUE(box->waitForStreamEnd(10s));
	daemon.dropConnections(flexray_box);
	const auto result = tapwell->wait(run_limit);
	ASSERT_TRUE(result) << "tapwell hangs";
	EXPECT_EQ(result->status, 255);
	EXPECT_NE(result->err.find("was lost during the capture; 20000 frames were captured\n"), std::string::npos)
	    << result->err;
	const auto parsed = pcapng_test::parse(reader.finish());
	EXPECT_EQ(parsed.error, "");
	EXPECT_EQ(parsed.packets.size(), 20000u);
}

// A full disk (a small file system of this run's own) and /dev/full are
// faults of the output, not a reader that left.
TEST_F(RealConditionsTest, OutputThatCannotBeWrittenFailsTheCapture) {
	std::string pattern = (std::filesystem::temp_directory_path() / "tapwell_full_XXXXXX").string();
	ASSERT_NE(mkdtemp(pattern.data()), nullptr);
	const std::filesystem::path dir = pattern;
	const std::string in_tmpfs = (dir / "capture.pcapng").string();
	const bool can_mount = run_process("/usr/bin/unshare", {"--map-root-user", "--mount", "true"}, quiet()).status == 0;

	struct output {
		const char* name;
		std::string path;
		bool small_file_system;
	};
	std::vector<output> outputs = {{"/dev/full", "/dev/full", false}};
	if (can_mount)
		outputs.push_back({"a full tmpfs", in_tmpfs, true});
	for (const auto& out : outputs) {
		SCOPED_TRACE(out.name);
		enables_before = enables(*box);
		std::vector<std::string> capture = {TAPWELL_BINARY, "--capture", "--extcap-interface", flexray_box,
		                                    "--fifo",       out.path};
		std::unique_ptr<child_process> tapwell;
		if (out.small_file_system) {
			std::vector<std::string> args = {"--map-root-user", "--mount", "sh", "-c",
			                                 "mount -t tmpfs -o size=64k none \"$0\" && exec \"$@\"", dir.string()};
			args.insert(args.end(), capture.begin(), capture.end());
			tapwell = std::make_unique<child_process>("/usr/bin/unshare", args, quiet());
		} else {
			tapwell = std::make_unique<child_process>(TAPWELL_BINARY,
			                                          std::vector<std::string>(capture.begin() + 1, capture.end()),
			                                          quiet());
		}
		// /dev/full refuses the section header already; the tmpfs takes a
		// few hundred frames first.
		if (wait_online(box, *tapwell)) {
			ASSERT_TRUE(box->streamBusRecords(every_bus(1000000, 5000)));
		}
		const auto result = tapwell->wait(run_limit);
		box->stopStream();
		ASSERT_TRUE(result) << "tapwell hangs";
		EXPECT_EQ(result->status, 255);
		EXPECT_NE(result->err.find("tapwell: cannot write to \"" + out.path + "\": No space left on device"),
		          std::string::npos)
		    << result->err;
		EXPECT_TRUE(wait_until([&] { return !box->state().networkEnabled; }, 5s)) << "taken offline";
	}
	std::filesystem::remove_all(dir);
}

TEST_F(RealConditionsTest, StopDuringTheSearchOrTheOpenEndsCleanly) {
	const struct {
		const char* name;
		const char* word;
		sim::PivotdReply reply;
	} cases[] = {
	    {"search", "find",
	     sim::PivotdReply::Late(flexray_box + " 127.0.0.1 " + std::to_string(daemon.controlPort(flexray_box)) + "\n",
	                            2s)},
	    {"open", "open", sim::PivotdReply::Silent()},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		daemon.clearRequests();
		daemon.setReply(c.word, c.reply);
		fifo_reader reader;
		auto tapwell = start_capture(reader);
		ASSERT_TRUE(daemon.waitForRequests(c.word, 1, 10s));
		const auto stopped = Clock::now();
		tapwell->signal(SIGTERM);
		const auto result = tapwell->wait(run_limit);
		daemon.clearReplies();
		ASSERT_TRUE(result) << "tapwell hangs";
		EXPECT_EQ(result->status, 0) << result->err;
		EXPECT_EQ(result->err, "");
		// The search's exchange returns after 2 s; the silent open's would
		// only after 5 s, past the stop's deadline.
		EXPECT_LT(seconds_since(stopped), 4.0);
		EXPECT_FALSE(box->state().networkEnabled);
	}
}

TEST_F(RealConditionsTest, SlowDaemonCannotHoldAStopPastItsDeadline) {
	fifo_reader reader;
	auto tapwell = start_capture(reader);
	ASSERT_TRUE(wait_online(box, *tapwell)) << tapwell->err();
	ASSERT_TRUE(box->streamBusRecords(every_bus(200)));
	ASSERT_TRUE(box->waitForStreamEnd(10s));
	ASSERT_TRUE(wait_packets(reader, 200));
	for (const char* word : {"lock", "load", "store", "unlock", "close"})
		daemon.setReply(word, sim::PivotdReply::Late("1", 4900ms));
	const auto stopped = Clock::now();
	tapwell->signal(SIGTERM);
	const auto result = tapwell->wait(run_limit);
	ASSERT_TRUE(result) << "tapwell hangs";
	EXPECT_EQ(result->status, 0) << result->err;
	EXPECT_LT(seconds_since(stopped), 4.5);
	const auto parsed = pcapng_test::parse(reader.finish());
	EXPECT_EQ(parsed.error, "");
	EXPECT_EQ(parsed.trailing, 0u);
	EXPECT_EQ(parsed.packets.size(), 200u);
}

// A daemon that stops answering at one exchange of going offline or closing,
// and answers nothing from there on: the stop still disables the device and
// asks the daemon to close, within its deadline.
TEST_F(RealConditionsTest, DaemonThatStopsAnsweringCannotKeepTheDeviceOnline) {
	const std::vector<std::string> exchanges = {"lock", "load", "store", "unlock", "close"};
	const struct {
		const char* silentFrom;
		bool countReleased;
	} cases[] = {{"lock", false}, {"load", false}, {"store", false}, {"unlock", true}, {"close", true}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.silentFrom);
		daemon.setComCount(flexray_box, 0);
		fifo_reader reader;
		auto tapwell = start_capture(reader);
		ASSERT_TRUE(wait_online(box, *tapwell)) << tapwell->err();
		ASSERT_EQ(daemon.comCount(flexray_box), 1u);
		const auto first = std::find(exchanges.begin(), exchanges.end(), c.silentFrom);
		for (auto word = first; word != exchanges.end(); ++word)
			daemon.setReply(*word, sim::PivotdReply::Silent());
		daemon.clearRequests();
		const auto stopped = Clock::now();
		tapwell->signal(SIGTERM);
		const auto result = tapwell->wait(run_limit);
		const double took = seconds_since(stopped);
		daemon.clearReplies();
		ASSERT_TRUE(result) << "tapwell hangs";
		EXPECT_EQ(result->status, 0) << result->err;
		// The stop's own deadline is 3 s.
		EXPECT_LT(took, 3.5);
		EXPECT_TRUE(wait_until([&] { return !box->state().networkEnabled; }, 5s)) << "the disable reached the device";
		EXPECT_EQ(daemon.requests("close").size(), 1u);
		EXPECT_EQ(daemon.comCount(flexray_box), c.countReleased ? 0u : 1u);
		// The data connection the close request named is dropped.
		EXPECT_TRUE(daemon.waitForConnections(flexray_box, 0, 5s));
	}
}

TEST_F(RealConditionsTest, DaemonRefusingItsLockIsNamedInTheFailure) {
	daemon.setReply("lock", sim::PivotdReply::Text("0"));
	fifo_reader reader;
	const process_result result = run({"--capture", "--extcap-interface", flexray_box, "--fifo", reader.path()});
	EXPECT_EQ(result.status, 255);
	EXPECT_NE(result.err.find("Error locking Pivotd mutex"), std::string::npos) << result.err;
}

// dumpcap opens its FIFO and waits there for the writer; a run that fails
// before it opened the FIFO must not leave it waiting for good.
TEST_F(RealConditionsTest, RunThatFailsEarlyReleasesAReaderWaitingForTheFifo) {
	std::string pattern = (std::filesystem::temp_directory_path() / "tapwell_wait_XXXXXX").string();
	ASSERT_NE(mkdtemp(pattern.data()), nullptr);
	const std::filesystem::path fifo = std::filesystem::path(pattern) / "fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	for (const auto& serial : {std::string("KF9999"), flexray_box}) {
		SCOPED_TRACE(serial);
		std::vector<std::string> args = {"--capture", "--extcap-interface", serial, "--fifo", fifo.string()};
		if (serial == flexray_box)
			args.insert(args.end(), {"--extcap-capture-filter", "x"});
		auto reader = std::async(std::launch::async, [&] {
			const int fd = ::open(fifo.c_str(), O_RDONLY);
			char byte;
			const ssize_t got = ::read(fd, &byte, 1);
			::close(fd);
			return got;
		});
		const process_result result = run(args);
		EXPECT_EQ(result.status, 255);
		const bool released = reader.wait_for(10s) == std::future_status::ready;
		EXPECT_TRUE(released);
		if (!released)
			::close(::open(fifo.c_str(), O_WRONLY)); // frees the reader thread
		EXPECT_EQ(reader.get(), 0) << "an empty stream";
	}
	std::filesystem::remove_all(pattern);
}

} // namespace
