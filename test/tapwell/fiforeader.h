#pragma once

// The reading end of a capture FIFO, the part Wireshark plays: a FIFO made
// with mkfifo in a directory of its own, read on a thread of its own into
// memory from the moment it is made until it is stopped.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

class fifo_reader {
public:
	// With `close_after`, the reader closes its end once it has read that
	// many bytes, as Wireshark does when it stops reading.
	explicit fifo_reader(size_t close_after = 0);
	// Keeps no byte, only counts the enhanced packet blocks: for a capture
	// too long to hold in memory.
	struct counting_only {};
	explicit fifo_reader(counting_only);
	~fifo_reader();
	fifo_reader(const fifo_reader&) = delete;
	fifo_reader& operator=(const fifo_reader&) = delete;

	std::string path() const { return fifo.string(); }
	// Makes room for `bytes` before they come, so that the reader of a long
	// stream never stops to move what it holds while the writer waits.
	void reserve(size_t bytes);
	// Waits until at least `count` bytes came, or `timeout` passed.
	bool wait_for_bytes(size_t count, std::chrono::milliseconds timeout) const;
	// Stops reading after taking what the writer left in the pipe; the
	// bytes read so far.
	std::vector<uint8_t> finish();
	std::vector<uint8_t> bytes() const;
	bool closed_early() const { return closed.load(); }
	// Stops reading for `pause` from now, as a reader that stalls.
	void pause_for(std::chrono::milliseconds pause) {
		paused_until = (std::chrono::steady_clock::now() + pause).time_since_epoch().count();
	}
	// Cheap to ask while bytes stream in: the count so far and when the
	// latest bytes came.
	size_t byte_count() const { return total.load(); }
	std::chrono::steady_clock::time_point last_arrival() const {
		return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(latest.load()));
	}
	// Counting only: the enhanced packet blocks read so far.
	uint64_t packet_blocks() const { return packets.load(); }

private:
	void run();
	void count_blocks(const uint8_t* data, size_t size);

	std::filesystem::path dir;
	std::filesystem::path fifo;
	size_t close_after;
	int fd = -1;
	std::atomic<bool> stop{false};
	std::atomic<bool> closed{false};
	std::atomic<size_t> total{0};
	std::atomic<std::chrono::steady_clock::rep> latest{0};
	std::atomic<std::chrono::steady_clock::rep> paused_until{0};
	bool keep = true;
	// Counting: the header of the block under way, and its bytes still to come.
	uint8_t block_header[8] = {};
	size_t header_bytes = 0;
	uint64_t block_rest = 0;
	std::atomic<uint64_t> packets{0};
	mutable std::mutex mutex;
	std::vector<uint8_t> received;
	std::thread thread;
};
