#include "tapwell/fifowriter.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// The output behind the writer: records each call, can be held (a reader
// that stalls) and can be told how the next write ends.
struct fake_output {
	std::mutex m;
	std::condition_variable cv;
	std::vector<Bytes> calls;
	// When each call began and ended.
	std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>> spans;
	bool held = false;
	bool in_write = false;
	fifo_output::write_result next = fifo_output::write_result::written;
	std::vector<fifo_writer::ending> endings;

	fifo_writer make(size_t limit) {
		return fifo_writer(
		    limit,
		    [this](iovec* pieces, size_t count) {
			    const auto began = std::chrono::steady_clock::now();
			    std::unique_lock lock(m);
			    in_write = true;
			    cv.notify_all();
			    cv.wait(lock, [this] { return !held; });
			    in_write = false;
			    Bytes call;
			    for (size_t i = 0; i < count; i++) {
				    const auto* data = static_cast<const uint8_t*>(pieces[i].iov_base);
				    call.insert(call.end(), data, data + pieces[i].iov_len);
			    }
			    calls.push_back(call);
			    spans.emplace_back(began, std::chrono::steady_clock::now());
			    cv.notify_all();
			    return next;
		    },
		    [] { return std::string("No space left on device"); },
		    [this](const fifo_writer::ending& end) {
			    std::lock_guard lock(m);
			    endings.push_back(end);
		    });
	}
	void hold(bool on) {
		{
			std::lock_guard lock(m);
			held = on;
		}
		cv.notify_all();
	}
	size_t call_count() {
		std::lock_guard lock(m);
		return calls.size();
	}
	bool wait_calls(size_t count) {
		std::unique_lock lock(m);
		return cv.wait_for(lock, 5s, [&] { return calls.size() >= count; });
	}
	Bytes all() {
		std::lock_guard lock(m);
		Bytes joined;
		for (const auto& call : calls)
			joined.insert(joined.end(), call.begin(), call.end());
		return joined;
	}
};

Bytes block(uint8_t value, size_t size = 100) {
	return Bytes(size, value);
}

TEST(FifoWriter, EachBlockGoesOutWithoutWaitingForTheNext) {
	fake_output out;
	auto writer = out.make(1 << 20);
	const Bytes first = block(1);
	ASSERT_EQ(writer.push(first.data(), first.size()), fifo_writer::push_result::queued);
	ASSERT_TRUE(out.wait_calls(1)) << "a lone block is written at once";
	EXPECT_EQ(out.all(), first);
}

TEST(FifoWriter, BlocksThatWaitedTogetherGoOutInOneWrite) {
	fake_output out;
	auto writer = out.make(1 << 20);
	out.hold(true);
	const Bytes first = block(1);
	ASSERT_EQ(writer.push(first.data(), first.size()), fifo_writer::push_result::queued);
	// The writer is now inside the held write with the first block; these
	// wait for it, across several chunks.
	Bytes expected = first;
	for (uint8_t i = 2; i < 40; i++) {
		const Bytes next = block(i, 5000);
		ASSERT_EQ(writer.push(next.data(), next.size()), fifo_writer::push_result::queued);
		expected.insert(expected.end(), next.begin(), next.end());
	}
	out.hold(false);
	writer.finish();
	EXPECT_EQ(out.all(), expected) << "in order, nothing lost";
	std::lock_guard lock(out.m);
	EXPECT_LE(out.calls.size(), 2u) << "the waiting blocks in one call";
}

// Whether the writer slept or was busy writing when a block came, the block
// goes out without another block or a finish behind it.
TEST(FifoWriter, BlockQueuedWhileTheWriterSleptOrWasBusyIsWrittenWithoutAnother) {
	fake_output out;
	auto writer = out.make(1 << 20);
	Bytes expected;
	size_t calls = 0;
	for (uint8_t round = 0; round < 50; round++) {
		const Bytes slept = block(static_cast<uint8_t>(2 * round));
		ASSERT_EQ(writer.push(slept.data(), slept.size()), fifo_writer::push_result::queued);
		expected.insert(expected.end(), slept.begin(), slept.end());
		ASSERT_TRUE(out.wait_calls(++calls)) << "round " << int(round) << ": block after a sleep";

		out.hold(true);
		ASSERT_EQ(writer.push(slept.data(), slept.size()), fifo_writer::push_result::queued);
		expected.insert(expected.end(), slept.begin(), slept.end());
		const Bytes busy = block(static_cast<uint8_t>(2 * round + 1));
		{
			// The writer is inside the held write before the next block comes.
			std::unique_lock lock(out.m);
			ASSERT_TRUE(out.cv.wait_for(lock, 5s, [&] { return out.in_write; }));
		}
		ASSERT_EQ(writer.push(busy.data(), busy.size()), fifo_writer::push_result::queued);
		expected.insert(expected.end(), busy.begin(), busy.end());
		out.hold(false);
		calls += 2;
		ASSERT_TRUE(out.wait_calls(calls)) << "round " << int(round) << ": block queued during a write";
	}
	EXPECT_EQ(out.all(), expected);
}

// While blocks keep coming, the writer lets them gather: no write starts
// sooner than the gather interval after the last one ended, unless as much as
// the gather limit waits.
TEST(FifoWriter, AStreamOfBlocksIsWrittenAtMostOncePerGatherInterval) {
	fake_output out;
	auto writer = out.make(64 << 20);
	const Bytes small = block(7, 16);
	// A steady stream until the writer has written often enough to show its
	// pace; a yield between blocks keeps it far below the queue's limit.
	constexpr size_t writes_to_see = 6;
	size_t blocks = 0;
	const auto deadline = std::chrono::steady_clock::now() + 30s;
	while (out.call_count() < writes_to_see && std::chrono::steady_clock::now() < deadline) {
		ASSERT_EQ(writer.push(small.data(), small.size()), fifo_writer::push_result::queued);
		blocks++;
		std::this_thread::yield();
	}
	writer.finish();
	EXPECT_EQ(out.all().size(), blocks * small.size());
	std::lock_guard lock(out.m);
	ASSERT_GE(out.calls.size(), writes_to_see);
	ASSERT_EQ(out.spans.size(), out.calls.size());
	// The last write may be the finish's, which waits for nothing.
	size_t gaps = 0;
	for (size_t i = 1; i + 1 < out.calls.size(); i++) {
		if (out.calls[i].size() < fifo_writer::gather_limit) {
			EXPECT_GE(out.spans[i].first - out.spans[i - 1].second, fifo_writer::gather_interval) << "write " << i;
			gaps++;
		}
	}
	EXPECT_GT(gaps, 0u) << "no write was held to the interval";
}

TEST(FifoWriter, FullQueueRefusesWholeBlocksUntilThereIsRoomAgain) {
	fake_output out;
	auto writer = out.make(1000);
	out.hold(true);
	const Bytes first = block(1, 600);
	ASSERT_EQ(writer.push(first.data(), first.size()), fifo_writer::push_result::queued);
	const Bytes second = block(2, 300);
	ASSERT_EQ(writer.push(second.data(), second.size()), fifo_writer::push_result::queued);
	const Bytes third = block(3, 200);
	EXPECT_EQ(writer.push(third.data(), third.size()), fifo_writer::push_result::dropped);
	out.hold(false);
	writer.finish();
	Bytes expected = first;
	expected.insert(expected.end(), second.begin(), second.end());
	EXPECT_EQ(out.all(), expected) << "no part of a refused block goes out";
}

TEST(FifoWriter, OutputThatEndsIsToldOnceAndTakesNothingMore) {
	const struct {
		fifo_output::write_result result;
		const char* error;
	} cases[] = {
	    {fifo_output::write_result::reader_gone, ""},
	    {fifo_output::write_result::failed, "No space left on device"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(int(c.result));
		fake_output out;
		out.next = c.result;
		auto writer = out.make(1 << 20);
		const Bytes first = block(1);
		ASSERT_EQ(writer.push(first.data(), first.size()), fifo_writer::push_result::queued);
		ASSERT_TRUE(out.wait_calls(1));
		for (int i = 0; i < 500 && writer.push(first.data(), first.size()) != fifo_writer::push_result::ended; i++)
			std::this_thread::sleep_for(1ms);
		EXPECT_EQ(writer.push(first.data(), first.size()), fifo_writer::push_result::ended);
		writer.finish();
		EXPECT_EQ(writer.outcome().why, c.result);
		std::lock_guard lock(out.m);
		ASSERT_EQ(out.endings.size(), 1u);
		EXPECT_EQ(out.endings[0].why, c.result);
		EXPECT_EQ(out.endings[0].error, c.error);
	}
}

TEST(FifoWriter, FinishWritesWhatWasQueuedAndIsSafeTwice) {
	fake_output out;
	auto writer = out.make(1 << 20);
	out.hold(true);
	Bytes expected;
	for (uint8_t i = 0; i < 10; i++) {
		const Bytes next = block(i);
		writer.push(next.data(), next.size());
		expected.insert(expected.end(), next.begin(), next.end());
	}
	std::thread releaser([&] {
		std::this_thread::sleep_for(50ms);
		out.hold(false);
	});
	std::thread other([&] { writer.finish(); });
	writer.finish();
	other.join();
	releaser.join();
	EXPECT_EQ(out.all(), expected);
	EXPECT_EQ(writer.push(expected.data(), 1), fifo_writer::push_result::ended);
}

} // namespace
