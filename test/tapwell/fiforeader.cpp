/*
 * Reads a FIFO on a thread of its own, so that a test can run a writer and look at what has
 * arrived meanwhile. The constructor makes the folder and the FIFO, opens the reading end and then
 * starts run(), which stores the bytes or counts blocks until finish() sets the stop flag and
 * joins it. The mutex guards the stored bytes, while the totals are atomics that can be read
 * without it.
 */
#include "test/tapwell/fiforeader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

fifo_reader::fifo_reader(counting_only) : fifo_reader() {
	// Set before the first read: the thread takes `mutex` for every read.
	std::lock_guard lock(mutex);
	keep = false;
}

fifo_reader::fifo_reader(size_t close_after) : close_after(close_after) {
	std::string pattern = (std::filesystem::temp_directory_path() / "tapwell_fifo_XXXXXX").string();
	if (mkdtemp(pattern.data()) == nullptr)
		throw std::runtime_error("mkdtemp failed");
	dir = pattern;
	fifo = dir / "fifo";
	if (mkfifo(fifo.c_str(), 0600) != 0)
		throw std::runtime_error("mkfifo failed");
	// Non-blocking, the open does not wait for a writer; the writer then
	// finds a reader at once.
	fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		throw std::runtime_error("cannot open the FIFO for reading");
	// Started last, as run() uses the descriptor at once, and a throw further up then leaves no
	// thread to join.
	thread = std::thread(&fifo_reader::run, this);
}

fifo_reader::~fifo_reader() {
	// The thread must be joined before its members go; the error code below keeps a failed removal
	// from throwing out of the destructor.
	finish();
	std::error_code ignored;
	std::filesystem::remove_all(dir, ignored);
}

void fifo_reader::run() {
	std::vector<uint8_t> chunk(1 << 16);
	bool draining = false;
	while (true) {
		// Once draining, the loop ignores a pause and ends at the first read that finds the pipe
		// empty, so what the writer left is still taken.
		if (stop && !draining)
			draining = true;
		if (!draining && std::chrono::steady_clock::now().time_since_epoch().count() < paused_until) {
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
			continue;
		}
		pollfd waiting{fd, POLLIN, 0};
		::poll(&waiting, 1, 20);
		const ssize_t got = ::read(fd, chunk.data(), chunk.size());
		if (got > 0) {
			std::lock_guard lock(mutex);
			if (keep)
				received.insert(received.end(), chunk.begin(), chunk.begin() + got);
			else
				count_blocks(chunk.data(), size_t(got));
			total += size_t(got);
			latest = std::chrono::steady_clock::now().time_since_epoch().count();
			// The total can pass the limit, as a read takes up to 64 KiB: with a limit of 1000, a
			// first read of 4096 bytes is kept whole.
			if (close_after != 0 && total >= close_after) {
				closed = true;
				break;
			}
			continue;
		}
		if (got < 0 && errno == EINTR)
			continue;
		// Nothing more in the pipe: with no writer (yet, or any more) read
		// gives 0, with a quiet writer EAGAIN.
		if (draining)
			break;
		// Without a writer, poll can return at once with a hang-up, so this sleep keeps the loop
		// from spinning.
		if (got == 0)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	::close(fd);
	fd = -1;
}

// A read can end anywhere in a block, so the partial header and the bytes left to skip carry over
// between calls. For a block of 100 bytes, 8 go to the header and 92 remain; if the read ends 30
// bytes later, the next call skips 62.
void fifo_reader::count_blocks(const uint8_t* data, size_t size) {
	constexpr uint32_t enhanced_packet_block = 6;
	while (size > 0) {
		if (block_rest > 0) {
			const size_t skipped = size_t(std::min<uint64_t>(block_rest, size));
			block_rest -= skipped;
			data += skipped;
			size -= skipped;
			continue;
		}
		const size_t taken = std::min(sizeof(block_header) - header_bytes, size);
		std::memcpy(block_header + header_bytes, data, taken);
		header_bytes += taken;
		data += taken;
		size -= taken;
		if (header_bytes < sizeof(block_header))
			return;
		uint32_t type = 0;
		uint32_t length = 0;
		std::memcpy(&type, block_header, 4);
		std::memcpy(&length, block_header + 4, 4);
		if (type == enhanced_packet_block)
			packets++;
		header_bytes = 0;
		// The length covers the whole block, header included; the comparison keeps a length below
		// 8 from wrapping round.
		block_rest = length > sizeof(block_header) ? length - sizeof(block_header) : 0;
	}
}

void fifo_reader::reserve(size_t bytes) {
	std::lock_guard lock(mutex);
	received.reserve(bytes);
}

bool fifo_reader::wait_for_bytes(size_t count, std::chrono::milliseconds timeout) const {
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	while (std::chrono::steady_clock::now() < deadline) {
		if (byte_count() >= count)
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	// Bytes may have come during the last sleep, and with a timeout of 0 this is the only look.
	return byte_count() >= count;
}

std::vector<uint8_t> fifo_reader::finish() {
	stop = true;
	// False after the first join, so a second call, such as the destructor's, only returns the
	// bytes again.
	if (thread.joinable())
		thread.join();
	return bytes();
}

std::vector<uint8_t> fifo_reader::bytes() const {
	std::lock_guard lock(mutex);
	return received;
}
