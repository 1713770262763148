/*
 * Moves bytes through a power-of-two array addressed by two growing cursors. write copies and then
 * advances writeCursor; read copies without consuming, and pop advances readCursor, which gives
 * the room back to the producer. Holes are kept as cursor positions in a list under holeMutex, and
 * the consumer's hole queries first discard those it has passed.
 */
#include "velnor/communication/ringbuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace velnor {

namespace {

constexpr size_t LargestCapacity = size_t(1) << (std::numeric_limits<size_t>::digits - 1);

size_t CapacityFor(size_t size) {
	if (size > LargestCapacity)
		throw std::length_error("RingBuffer: Size too large");
	// A power of two lets & mask replace a modulo: 1000 gives capacity 1024 and mask 1023.
	return size == 0 ? 1 : std::bit_ceil(size);
}

} // namespace

RingBuffer::RingBuffer(size_t size)
    : mask(CapacityFor(size) - 1), storage(std::make_unique_for_overwrite<uint8_t[]>(mask + 1)) {}

bool RingBuffer::write(const uint8_t* data, size_t length) {
	const size_t free = capacity() - size();
	if (free < length)
		return false;
	if (length == 0)
		return true;
	const uint64_t back = writeCursor.load(std::memory_order_relaxed);
	const size_t pos = size_t(back) & mask;
	// With capacity 8, pos 6 and length 5, two bytes fill slots 6 and 7 and the other three go to
	// slots 0 to 2.
	const size_t first = std::min(capacity() - pos, length);
	std::memcpy(&storage[pos], data, first);
	if (first < length)
		std::memcpy(&storage[0], data + first, length - first);
	// Published only after the copies, so the consumer never sees bytes that
	// are not there yet.
	writeCursor.store(back + length, std::memory_order_release);
	return true;
}

bool RingBuffer::read(uint8_t* destination, size_t offset, size_t count) const {
	const size_t held = size();
	// Written as a subtraction because offset + count could overflow. An offset equal to held
	// fails even for a count of 0.
	if (offset >= held || count > held - offset)
		return false;
	if (count == 0)
		return true;
	const size_t pos = size_t(readCursor.load(std::memory_order_relaxed) + offset) & mask;
	const size_t first = std::min(capacity() - pos, count);
	std::memcpy(destination, &storage[pos], first);
	if (first < count)
		std::memcpy(destination + first, &storage[0], count - first);
	return true;
}

void RingBuffer::throwIndexOutOfRange() {
	throw std::runtime_error("RingBuffer: Index out of range");
}

void RingBuffer::pop(size_t count) {
	if (count > size())
		throw std::runtime_error("RingBuffer: Underflow");
	readCursor.fetch_add(count, std::memory_order_release);
}

void RingBuffer::markHole() {
	const uint64_t position = writeCursor.load(std::memory_order_relaxed);
	std::lock_guard lock(holeMutex);
	if (holeCount != 0 && holes[holeCount - 1].last >= position)
		return;
	if (holeCount == MaxHoles)
		holes[holeCount - 1].last = position;
	else
		holes[holeCount++] = {position, position};
	holesPending.store(true, std::memory_order_release);
}

void RingBuffer::dropConsumedHoles(uint64_t front) {
	size_t consumedHoles = 0;
	// A range ending exactly at front stays, because pendingHoleAtFront still has to find it.
	while (consumedHoles < holeCount && holes[consumedHoles].last < front)
		++consumedHoles;
	if (consumedHoles != 0) {
		std::copy(holes.begin() + consumedHoles, holes.begin() + holeCount, holes.begin());
		holeCount -= consumedHoles;
	}
	holesPending.store(holeCount != 0, std::memory_order_relaxed);
}

bool RingBuffer::holeAmongPending(size_t count) {
	const uint64_t front = readCursor.load(std::memory_order_relaxed);
	const uint64_t end = front + count;
	std::lock_guard lock(holeMutex);
	dropConsumedHoles(front);
	for (size_t i = 0; i < holeCount && holes[i].first < end; ++i) {
		// A hole at p lies between bytes p - 1 and p. With front 10 and count 4, positions 11 to
		// 13 count; 10 and 14 lie outside the bytes asked about.
		if (holes[i].last > front)
			return true;
	}
	return false;
}

bool RingBuffer::pendingHoleAtFront() {
	const uint64_t front = readCursor.load(std::memory_order_relaxed);
	std::lock_guard lock(holeMutex);
	dropConsumedHoles(front);
	return holeCount != 0 && holes[0].first <= front;
}

} // namespace velnor
