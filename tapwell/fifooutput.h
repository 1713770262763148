#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

// The write end of the FIFO that Wireshark reads. Writes go straight to the
// file descriptor, one call per block, so nothing waits in a buffer and every
// block reaches the reader as soon as it is written. The descriptor is
// non-blocking: a reader that stops reading holds a write back only until the
// writer is told to give up, and a stop never hangs on it.
class fifo_output {
public:
	enum class open_result {
		opened,
		failed,  // the error is in `error()`
		stopped, // `stop_requested` said so while waiting for a reader
	};
	enum class write_result {
		written,
		reader_gone, // the reader closed the FIFO, or the write failed
		abandoned,   // given up after `give_up_after`; part of the block may be out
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
	// A write that is held back by the reader gives up once `grace` has passed
	// from now; so does every later one that would have to wait.
	void give_up_after(std::chrono::milliseconds grace);
	void close();

private:
	bool should_give_up() const;

	int fd = -1;
	std::string error_text;
	// steady_clock ticks; max while writes may wait for ever.
	std::atomic<std::chrono::steady_clock::rep> give_up_at{std::numeric_limits<std::chrono::steady_clock::rep>::max()};
};
