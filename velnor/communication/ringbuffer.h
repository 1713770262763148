#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velnor {

// Byte ring between exactly one producer (a transport's read thread) and one
// consumer (the packetizer, or the multi-channel reader). The cursors count
// bytes since construction and never wrap, so the whole capacity is usable.
//
// The producer can also mark a hole: a place where bytes it was given never
// entered the ring. The consumer asks about holes so that it never joins the
// bytes on both sides of one into a packet.
class RingBuffer {
public:
	explicit RingBuffer(size_t size);
	RingBuffer(const RingBuffer&) = delete;
	RingBuffer& operator=(const RingBuffer&) = delete;

	// Inline, as get() and the hole tests' common answer: the packetizer asks
	// them several times for every packet.
	size_t size() const {
		// Read the consumer's cursor first: the producer's can only have grown
		// in between, so the difference never exceeds what is really held.
		const uint64_t front = readCursor.load(std::memory_order_acquire);
		return size_t(writeCursor.load(std::memory_order_acquire) - front);
	}
	size_t capacity() const { return mask + 1; }

	bool write(const uint8_t* data, size_t length);
	bool write(const std::vector<uint8_t>& source) { return write(source.data(), source.size()); }

	bool read(uint8_t* destination, size_t offset, size_t count) const;
	uint8_t get(size_t index) const {
		if (index >= size())
			throwIndexOutOfRange();
		return storage[size_t(readCursor.load(std::memory_order_relaxed) + index) & mask];
	}
	uint8_t operator[](size_t index) const { return get(index); }

	void pop(size_t count);
	void pop_front() { pop(1); }
	void clear() { pop(size()); }

	// Bytes consumed since construction. A consumer that remembers it can tell
	// whether someone else (clearBuffers) consumed bytes behind its back.
	uint64_t consumed() const { return readCursor.load(std::memory_order_acquire); }

	// Producer: the next byte written does not follow on from the last one.
	void markHole();
	// Consumer: a hole lies between two of the first count bytes held.
	bool holeWithin(size_t count) {
		// Fewer than two bytes have no place between them for a hole.
		return count >= 2 && holesPending.load(std::memory_order_acquire) && holeAmongPending(count);
	}
	// Consumer: a hole lies right before the first byte held.
	bool holeAtFront() { return holesPending.load(std::memory_order_acquire) && pendingHoleAtFront(); }

private:
	// Holes past this many waiting to be consumed are merged with the newest
	// one into a range; every position in a range counts as a hole, which may
	// cost good packets but never joins bytes across a real hole.
	static constexpr size_t MaxHoles = 64;
	struct HoleRange {
		uint64_t first;
		uint64_t last;
	};

	void dropConsumedHoles(uint64_t front);
	bool holeAmongPending(size_t count);
	bool pendingHoleAtFront();
	[[noreturn]] static void throwIndexOutOfRange();

	std::atomic<uint64_t> readCursor{0};
	std::atomic<uint64_t> writeCursor{0};
	size_t mask;
	std::unique_ptr<uint8_t[]> storage;

	// Holes are rare (the ring overflowed), so a lock on their list costs
	// nothing on the normal path, which only reads holesPending.
	std::atomic<bool> holesPending{false};
	std::mutex holeMutex;
	std::array<HoleRange, MaxHoles> holes{};
	size_t holeCount = 0;
};

} // namespace velnor
