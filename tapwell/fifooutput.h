#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <sys/uio.h>

// The write end of the FIFO that Wireshark reads. Writes go straight to the
// file descriptor, so nothing waits in a buffer of its own; several blocks
// may go out in one call. The descriptor is non-blocking: a reader that stops
// reading holds a write back only until the writer is told to give up, and a
// stop never hangs on it.
class fifo_output {
public:
	enum class open_result {
		opened,
		failed,  // the error is in `error()`
		stopped, // `stop_requested` said so while waiting for a reader
	};
	enum class write_result {
		written,
		reader_gone, // the reader closed the FIFO
		failed,      // any other write error (a full disk, ...); the cause is in `error()`
		abandoned,   // given up after `give_up_after`; part of the bytes may be out
	};

	fifo_output() = default;
	~fifo_output();
	fifo_output(const fifo_output&) = delete;
	fifo_output& operator=(const fifo_output&) = delete;

	// Opens `path` for writing (created when missing, truncated when it is a
	// plain file). A FIFO without a reader yet is retried until a reader opens
	// it, `stop_requested` returns true, or `reader_wait` has passed.
	open_result open(const std::string& path, const std::function<bool()>& stop_requested,
	                 std::chrono::milliseconds reader_wait);
	const std::string& error() const { return error_text; }

	write_result write(const uint8_t* data, size_t size);
	// The pieces in order, in as few calls as the descriptor takes them. The
	// array is changed as pieces go out.
	write_result write(iovec* pieces, size_t count);
	// A write that is held back by the reader gives up once `grace` has passed
	// from now; so does every later one that would have to wait.
	void give_up_after(std::chrono::milliseconds grace);
	void close();

	// A run that ends before it opened its FIFO leaves a reader that waits in
	// its open for a writer that never comes (dumpcap does so for good): when
	// `path` is a FIFO, waits up to `reader_wait` for its reader (which may
	// open it only after this run refused its arguments), then opens and
	// closes it, so that the reader sees the end of an empty stream. Anything
	// else at `path` is left alone.
	static void release_waiting_reader(const std::string& path,
	                                   std::chrono::milliseconds reader_wait = std::chrono::seconds(3));

private:
	bool should_give_up() const;

	int fd = -1;
	std::string error_text;
	// steady_clock ticks; max while writes may wait for ever.
	std::atomic<std::chrono::steady_clock::rep> give_up_at{std::numeric_limits<std::chrono::steady_clock::rep>::max()};
};
