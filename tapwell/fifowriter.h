#pragma once

#include "tapwell/fifooutput.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/uio.h>
#include <thread>
#include <vector>

// Hands pcapng blocks from the thread that makes them to a writer thread of
// its own, through a queue bounded in bytes, so that a reader that stops
// reading never holds up the device's read thread. After a quiet spell the
// writer writes a block as soon as it comes; while blocks keep coming, it
// writes at most once per `gather_interval`, so that a fast stream costs a
// wake-up and a write per few hundred blocks instead of per block or two.
// Blocks that waited together go out in one call. A block that does not fit
// into the queue is refused whole: the caller drops and counts it.
class fifo_writer {
public:
	enum class push_result {
		queued,
		dropped, // the queue is full
		ended,   // the output ended (see `ending`); nothing more is taken
	};
	struct ending {
		fifo_output::write_result why = fifo_output::write_result::written;
		std::string error; // for `failed`
	};
	using write_function = std::function<fifo_output::write_result(iovec* pieces, size_t count)>;
	// Runs once on the writer thread when a write ends the output early (the
	// reader went away, or the write failed).
	using end_function = std::function<void(const ending&)>;
	// The cause of a `failed` write, read on the writer thread right after it.
	using error_function = std::function<std::string()>;

	// Every block fits into one chunk; several small blocks share one.
	static constexpr size_t chunk_size = 65536;
	// The shortest time between the end of one write and the start of the
	// next while blocks keep coming: what a block may wait under a steady
	// stream, far below what a reader notices.
	static constexpr std::chrono::microseconds gather_interval{200};
	// Gathering stops early once this much waits, so that a burst goes out
	// in pieces a pipe takes at once.
	static constexpr size_t gather_limit = 16 * chunk_size;

	fifo_writer(size_t limit_bytes, write_function write, error_function error, end_function on_end);
	~fifo_writer();
	fifo_writer(const fifo_writer&) = delete;
	fifo_writer& operator=(const fifo_writer&) = delete;

	// Any thread, one at a time. Copies the block; `size` is at most
	// `chunk_size`.
	push_result push(const uint8_t* data, size_t size);
	// Takes nothing more, lets the writer write what is queued (the write
	// function decides how long it waits for a stalled reader), and stops
	// the writer. Safe to call from several threads; every caller returns
	// once the writer has stopped.
	void finish();

	// How the output ended; `written` while it has not ended early.
	ending outcome() const;
	size_t queued_bytes() const;

private:
	struct chunk {
		std::unique_ptr<uint8_t[]> bytes;
		size_t size = 0;
	};

	void run();
	chunk fresh_chunk();

	const size_t limit;
	const write_function write;
	const error_function error;
	const end_function on_end;

	mutable std::mutex mutex;
	std::condition_variable wake;
	std::vector<chunk> queue;
	// Emptied chunks kept for reuse, a few only, so that a long stall does not
	// keep its memory for the rest of the run.
	std::vector<std::unique_ptr<uint8_t[]>> spare;
	size_t bytes_queued = 0;
	// Asleep until a block comes; only then does a push wake it.
	bool writer_waiting = false;
	// Waiting for more blocks to join the ones queued; a push wakes it only
	// when `gather_limit` is reached.
	bool writer_gathering = false;
	bool finishing = false;
	bool ended = false;
	ending end;

	std::mutex finish_mutex;
	std::thread writer;
};
