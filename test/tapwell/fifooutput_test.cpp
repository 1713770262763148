/*
 * Exercises fifo_output on a real FIFO and on a plain file, in a temporary folder made anew for
 * each test. The test plays the reader: it opens the reading end early, late or not at all, closes
 * it or leaves it unread, and checks what open() and write() then report. Where both ends have to
 * act at once, one of them runs on a second thread that is joined before the results are final.
 */
#include "tapwell/fifooutput.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FifoOutputTest : public ::testing::Test {
protected:
	void SetUp() override {
		// As in tapwell: a reader that goes away shows as a failed write.
		std::signal(SIGPIPE, SIG_IGN);
		std::string pattern = (fs::temp_directory_path() / "tapwell_fifo_XXXXXX").string();
		// mkdtemp replaces the X characters in place, so the pattern must be a writable string,
		// which afterwards holds the folder's name.
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		dir = pattern;
		fifo = (dir / "fifo").string();
		ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	}
	void TearDown() override {
		// Runs after a failed assertion too. A test that closes the reader itself must set it back
		// to -1, or the descriptor would be closed twice.
		if (reader >= 0)
			close(reader);
		fs::remove_all(dir);
	}

	void open_reader() {
		// Non-blocking, the open returns at once even while there is no writer; a blocking one
		// would wait for it.
		reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
		ASSERT_GE(reader, 0);
	}

	// The stop condition for an open() that should end only by success, failure or its timeout.
	static bool never() { return false; }

	fs::path dir;
	std::string fifo;
	int reader = -1;
};

TEST_F(FifoOutputTest, WritesReachTheReader) {
	open_reader();
	fifo_output out;
	ASSERT_EQ(out.open(fifo, never, 1s), fifo_output::open_result::opened);
	const std::vector<uint8_t> block = {1, 2, 3, 4, 5, 6, 7, 8};
	ASSERT_EQ(out.write(block.data(), block.size()), fifo_output::write_result::written);
	// Twice the size of the block, so that reading exactly 8 bytes also shows that nothing was
	// added.
	std::vector<uint8_t> read_back(16);
	ASSERT_EQ(::read(reader, read_back.data(), read_back.size()), 8);
	read_back.resize(8);
	EXPECT_EQ(read_back, block);
}

TEST_F(FifoOutputTest, WaitsForALateReader) {
	std::thread late([this] {
		std::this_thread::sleep_for(100ms);
		open_reader();
	});
	fifo_output out;
	EXPECT_EQ(out.open(fifo, never, 10s), fifo_output::open_result::opened);
	late.join();
}

// dumpcap may open the FIFO only after tapwell refused its arguments; its
// blocking open must still come back, with an empty stream.
TEST_F(FifoOutputTest, ARefusalReleasesAReaderThatOpensLate) {
	std::thread refusal([this] { fifo_output::release_waiting_reader(fifo, 10s); });
	std::atomic<bool> reader_released{false};
	// Keeps the blocking open below from hanging the test for good: if nothing has released the
	// reader after 5 s, this thread opens the writing end itself.
	std::thread watchdog([&] {
		const auto until = std::chrono::steady_clock::now() + 5s;
		while (!reader_released && std::chrono::steady_clock::now() < until)
			std::this_thread::sleep_for(10ms);
		if (!reader_released)
			close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); // frees the open below
	});
	std::this_thread::sleep_for(100ms);
	const auto started = std::chrono::steady_clock::now();
	reader = ::open(fifo.c_str(), O_RDONLY);
	// The limit of 3 s lies well before the watchdog steps in, about 4.9 s after the open began,
	// so a reader freed by the watchdog counts as late.
	const bool in_time = std::chrono::steady_clock::now() - started < 3s;
	reader_released = true;
	watchdog.join();
	refusal.join();
	ASSERT_GE(reader, 0);
	EXPECT_TRUE(in_time) << "the reader's open waited for a writer that never came";
	char byte = 0;
	// Reading 0 bytes is end of file: no writer holds the FIFO any more, and none left a byte in
	// it.
	EXPECT_EQ(::read(reader, &byte, 1), 0);
}

TEST_F(FifoOutputTest, OpenFailuresAreReported) {
	fifo_output out;
	EXPECT_EQ(out.open((dir / "missing" / "fifo").string(), never, 1s), fifo_output::open_result::failed);
	EXPECT_EQ(out.error(), "No such file or directory");

	fifo_output no_reader;
	const auto started = std::chrono::steady_clock::now();
	EXPECT_EQ(no_reader.open(fifo, never, 200ms), fifo_output::open_result::failed);
	EXPECT_EQ(no_reader.error(), "no reader opened it within 0.2 s");
	EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(FifoOutputTest, StopEndsTheWaitForAReader) {
	std::atomic<bool> stop{false};
	std::thread stopper([&] {
		std::this_thread::sleep_for(50ms);
		stop = true;
	});
	fifo_output out;
	// The timeout of 60 s is far beyond the 50 ms after which the flag is set, so the wait has to
	// end through the condition.
	EXPECT_EQ(out.open(
	              fifo, [&] { return stop.load(); }, 60s),
	          fifo_output::open_result::stopped);
	stopper.join();
}

TEST_F(FifoOutputTest, PlainFileIsTruncated) {
	const std::string path = (dir / "file").string();
	{
		fifo_output first;
		ASSERT_EQ(first.open(path, never, 1s), fifo_output::open_result::opened);
		const std::vector<uint8_t> bytes(100, 1);
		ASSERT_EQ(first.write(bytes.data(), bytes.size()), fifo_output::write_result::written);
	}
	fifo_output second;
	ASSERT_EQ(second.open(path, never, 1s), fifo_output::open_result::opened);
	// The second output writes nothing, so the 100 bytes of the first can only have gone by its
	// open.
	EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(FifoOutputTest, ClosedReaderShowsAsReaderGone) {
	open_reader();
	fifo_output out;
	ASSERT_EQ(out.open(fifo, never, 1s), fifo_output::open_result::opened);
	// This was the only reader, so the next write fails with EPIPE; without the ignored SIGPIPE of
	// SetUp the signal would end the test process.
	close(reader);
	reader = -1;
	const std::vector<uint8_t> block(64, 0xAB);
	EXPECT_EQ(out.write(block.data(), block.size()), fifo_output::write_result::reader_gone);
}

TEST_F(FifoOutputTest, StalledReaderHoldsAWriteOnlyUntilGivenUp) {
	open_reader();
	fifo_output out;
	ASSERT_EQ(out.open(fifo, never, 1s), fifo_output::open_result::opened);
	// More than the pipe holds, so the write waits for the reader, who never
	// reads.
	const std::vector<uint8_t> block(4 << 20, 0x5A);
	std::atomic<bool> done{false};
	// Not atomic, so it is read only after the writer thread is joined.
	fifo_output::write_result result = fifo_output::write_result::written;
	std::thread writer([&] {
		result = out.write(block.data(), block.size());
		done = true;
	});
	std::this_thread::sleep_for(100ms);
	EXPECT_FALSE(done) << "a slow reader slows the writer down instead of losing bytes";
	// Called from this thread while the other is still inside write(): the limit must reach a
	// write already under way.
	out.give_up_after(50ms);
	writer.join();
	EXPECT_EQ(result, fifo_output::write_result::abandoned);
}

} // namespace
