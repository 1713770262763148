#include "tapwell/fifowriter.h"

#include <cstring>
#include <utility>

namespace {

constexpr size_t spare_chunks = 16;

} // namespace

fifo_writer::fifo_writer(size_t limit_bytes, write_function write, error_function error, end_function on_end)
    : limit(limit_bytes), write(std::move(write)), error(std::move(error)), on_end(std::move(on_end)),
      writer([this] { run(); }) {}

fifo_writer::~fifo_writer() {
	finish();
}

fifo_writer::chunk fifo_writer::fresh_chunk() {
	chunk fresh;
	if (!spare.empty()) {
		fresh.bytes = std::move(spare.back());
		spare.pop_back();
	} else {
		fresh.bytes = std::make_unique_for_overwrite<uint8_t[]>(chunk_size);
	}
	return fresh;
}

fifo_writer::push_result fifo_writer::push(const uint8_t* data, size_t size) {
	std::lock_guard lock(mutex);
	if (ended || finishing)
		return push_result::ended;
	if (size > chunk_size || bytes_queued + size > limit)
		return push_result::dropped;
	if (queue.empty() || chunk_size - queue.back().size < size)
		queue.push_back(fresh_chunk());
	chunk& tail = queue.back();
	std::memcpy(tail.bytes.get() + tail.size, data, size);
	tail.size += size;
	bytes_queued += size;
	// One wake per sleep: the writer, once woken, takes everything queued
	// up to the moment it gets the lock, so later pushes need not wake it.
	if (writer_waiting || (writer_gathering && bytes_queued >= gather_limit)) {
		writer_waiting = false;
		writer_gathering = false;
		wake.notify_one();
	}
	return push_result::queued;
}

void fifo_writer::run() {
	std::vector<chunk> taken;
	std::vector<iovec> pieces;
	// Long before the first block: the first write goes out at once.
	auto last_write_end = std::chrono::steady_clock::time_point{};
	std::unique_lock lock(mutex);
	while (true) {
		while (queue.empty() && !finishing) {
			writer_waiting = true;
			wake.wait(lock);
		}
		writer_waiting = false;
		if (queue.empty())
			break; // finishing, and everything is written
		const auto gathered_by = last_write_end + gather_interval;
		if (!finishing && bytes_queued < gather_limit && std::chrono::steady_clock::now() < gathered_by) {
			writer_gathering = true;
			wake.wait_until(lock, gathered_by, [this] { return !writer_gathering || finishing; });
			writer_gathering = false;
		}
		taken.swap(queue);
		lock.unlock();

		pieces.clear();
		size_t taken_bytes = 0;
		for (const chunk& c : taken) {
			pieces.push_back({c.bytes.get(), c.size});
			taken_bytes += c.size;
		}
		const auto result = write(pieces.data(), pieces.size());
		last_write_end = std::chrono::steady_clock::now();
		ending early;
		if (result != fifo_output::write_result::written) {
			early.why = result;
			if (result == fifo_output::write_result::failed)
				early.error = error();
		}

		lock.lock();
		bytes_queued -= taken_bytes;
		for (chunk& c : taken) {
			if (spare.size() < spare_chunks)
				spare.push_back(std::move(c.bytes));
		}
		taken.clear();
		if (result != fifo_output::write_result::written) {
			ended = true;
			end = early;
			// What is still queued cannot be written any more.
			queue.clear();
			bytes_queued = 0;
			lock.unlock();
			// An abandoned write is the end of a finish that was asked for,
			// not news for anyone.
			if (on_end && result != fifo_output::write_result::abandoned)
				on_end(early);
			return;
		}
	}
}

void fifo_writer::finish() {
	std::lock_guard serial(finish_mutex);
	{
		std::lock_guard lock(mutex);
		finishing = true;
		writer_gathering = false;
	}
	wake.notify_one();
	if (writer.joinable())
		writer.join();
}

fifo_writer::ending fifo_writer::outcome() const {
	std::lock_guard lock(mutex);
	return end;
}

size_t fifo_writer::queued_bytes() const {
	std::lock_guard lock(mutex);
	return bytes_queued;
}
