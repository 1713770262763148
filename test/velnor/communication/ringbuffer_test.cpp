/*
 * Exercises a byte ring buffer whose writes either fit completely or change nothing, and whose
 * reads copy bytes out without consuming them. Offsets and indexes count from the oldest byte
 * held, and only pop, pop_front and clear free space. Holes mark places in the stream where data
 * was refused, and they move towards the front as bytes are popped. The last test runs one writing
 * and one reading thread against each other.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/ringbuffer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using velnor::RingBuffer;
using velnor::testing::Counting;

namespace {

// Copies everything held and leaves it in place, so a test can look at the buffer midway. The
// empty case skips read, which returns false on an empty buffer even for zero bytes.
std::vector<uint8_t> contents(const RingBuffer& ring) {
	std::vector<uint8_t> out(ring.size());
	if (!out.empty()) {
		EXPECT_TRUE(ring.read(out.data(), 0, out.size()));
	}
	return out;
}

// Catches std::runtime_error and its subclasses alone; an exception of another family, such as
// std::out_of_range, escapes and fails the test.
template <typename F>
std::string thrownText(F&& f) {
	try {
		f();
	} catch (const std::runtime_error& e) {
		return e.what();
	}
	return "nothing thrown";
}

} // namespace

TEST(RingBufferTest, CapacityIsTheRequestRoundedUpToAPowerOfTwo) {
	const struct {
		size_t request;
		size_t capacity;
	} cases[] = {
	    {0, 1}, {1, 1}, {3, 4}, {8, 8}, {2049, 4096}, {4096, 4096}, {0x80000, 0x80000},
	};
	for (const auto& c : cases) {
		RingBuffer ring(c.request);
		EXPECT_EQ(ring.capacity(), c.capacity) << "request " << c.request;
		// The whole capacity is usable, not capacity - 1.
		EXPECT_TRUE(ring.write(std::vector<uint8_t>(c.capacity, 0x11))) << "request " << c.request;
		EXPECT_FALSE(ring.write(std::vector<uint8_t>(1, 0x22))) << "request " << c.request;
		EXPECT_EQ(ring.size(), c.capacity);
	}
}

TEST(RingBufferTest, RequestAboveTheLargestSupportedIsRefused) {
	// No size_t can hold the next power of two above this request, so rounding up has no answer.
	EXPECT_THROW(RingBuffer(~size_t(0)), std::length_error);
}

TEST(RingBufferTest, WritesAreAllOrNothingAndWrapInOrder) {
	RingBuffer ring(8);
	ASSERT_TRUE(ring.write(Counting(8, 0)));
	EXPECT_FALSE(ring.write(Counting(1, 8)));

	ring.pop(3);
	EXPECT_FALSE(ring.write(Counting(4, 8))) << "4 bytes do not fit into 3 free";
	EXPECT_EQ(contents(ring), Counting(5, 3)) << "a refused write changes nothing";

	// Bytes 3 to 7 are still held, so 8, 9 and 10 can only go into the three places that pop
	// freed. Index i must then give 3 + i.
	ASSERT_TRUE(ring.write(Counting(3, 8)));
	EXPECT_EQ(contents(ring), Counting(8, 3)) << "bytes read back across the wrap in order";
	for (size_t i = 0; i < ring.size(); ++i)
		EXPECT_EQ(ring[i], uint8_t(3 + i));

	uint8_t tail[4] = {};
	ASSERT_TRUE(ring.read(tail, 4, 4));
	EXPECT_EQ(std::vector<uint8_t>(tail, tail + 4), Counting(4, 7));
}

TEST(RingBufferTest, ReadBounds) {
	RingBuffer ring(16);
	uint8_t out[8] = {};
	EXPECT_FALSE(ring.read(out, 0, 0)) << "nothing to read in an empty buffer";

	ASSERT_TRUE(ring.write(Counting(5, 1)));
	// The offset must lie below the size even for a count of zero, hence {5, 0} fails while {0, 0}
	// passes. In the last case offset plus count wraps to 0, so a plain check of the sum would let
	// it through.
	const struct {
		size_t offset;
		size_t count;
		bool ok;
	} cases[] = {
	    {0, 5, true},  {2, 3, true},  {4, 1, true},  {0, 0, true},           {5, 0, false},
	    {4, 2, false}, {0, 6, false}, {6, 1, false}, {1, ~size_t(0), false},
	};
	for (const auto& c : cases)
		EXPECT_EQ(ring.read(out, c.offset, c.count), c.ok) << "offset " << c.offset << " count " << c.count;
	EXPECT_EQ(ring.size(), 5u) << "read does not consume";
}

TEST(RingBufferTest, UnderflowAndOutOfRangeThrowAndChangeNothing) {
	RingBuffer ring(8);
	ASSERT_TRUE(ring.write(Counting(4, 1)));

	EXPECT_EQ(thrownText([&] { ring.pop(ring.size() + 1); }), "RingBuffer: Underflow");
	EXPECT_EQ(contents(ring), Counting(4, 1));
	EXPECT_EQ(thrownText([&] { (void)ring.get(ring.size()); }), "RingBuffer: Index out of range");
	// Index 4 is inside the capacity of 8 but past the four bytes held; the size is what limits
	// access.
	EXPECT_EQ(thrownText([&] { (void)ring[4]; }), "RingBuffer: Index out of range");

	ring.pop_front();
	EXPECT_EQ(ring.get(0), 2);
	ring.clear();
	EXPECT_EQ(ring.size(), 0u);
	EXPECT_EQ(thrownText([&] { ring.pop_front(); }), "RingBuffer: Underflow");
}

TEST(RingBufferTest, HolesAreSeenOnlyWhereTheyLie) {
	RingBuffer ring(64);
	ASSERT_TRUE(ring.write(Counting(4, 0)));
	ring.markHole(); // between byte 3 and byte 4
	ring.markHole(); // a second refusal at the same place is the same hole
	ASSERT_TRUE(ring.write(Counting(4, 4)));

	EXPECT_FALSE(ring.holeAtFront());
	EXPECT_FALSE(ring.holeWithin(4)) << "bytes 0..3 are contiguous";
	// The hole lies between the fourth and fifth byte, so a span has to include both before it
	// counts as split.
	EXPECT_TRUE(ring.holeWithin(5));
	EXPECT_TRUE(ring.holeWithin(8));

	ring.pop(4);
	EXPECT_TRUE(ring.holeAtFront());
	EXPECT_FALSE(ring.holeWithin(4)) << "a hole before the first byte splits nothing";
	ring.pop(1);
	EXPECT_FALSE(ring.holeAtFront()) << "a consumed hole is forgotten";
	EXPECT_FALSE(ring.holeWithin(3));
}

TEST(RingBufferTest, ManyWaitingHolesMergeWithoutLosingAny) {
	RingBuffer ring(1024);
	for (int i = 0; i < 100; ++i) {
		ASSERT_TRUE(ring.write(Counting(2, 0)));
		ring.markHole();
	}
	ASSERT_TRUE(ring.write(Counting(2, 0)));
	// Every two-byte step still has its hole between its bytes and the next.
	for (int i = 0; i < 100; ++i) {
		EXPECT_FALSE(ring.holeWithin(1)) << i;
		EXPECT_TRUE(ring.holeWithin(3)) << i;
		ring.pop(2);
	}
	// Two bytes are left, and the last hole now lies in front of them.
	EXPECT_FALSE(ring.holeWithin(ring.size()));
}

// One producer and one consumer at full speed, chunk sizes that keep moving
// across the wrap; the consumer must see the exact sequence the producer wrote.
TEST(RingBufferTest, OneProducerOneConsumerSeeEveryByteInOrder) {
	RingBuffer ring(4096);
	constexpr uint64_t total = 4 << 20;

	std::thread producer([&] {
		std::vector<uint8_t> chunk;
		uint64_t next = 0;
		size_t step = 1;
		while (next < total) {
			// Steps stay between 1 and 1021, starting 8, 57, 400, so a chunk always fits into an
			// emptied buffer and the wrap falls at shifting places within chunks.
			step = step * 7 % 1021 + 1;
			chunk.resize(std::min<uint64_t>(step, total - next));
			for (auto& b : chunk)
				b = uint8_t(next++ * 31);
			// A refused write stores nothing, so the whole chunk can be offered again without
			// duplicating bytes.
			while (!ring.write(chunk))
				std::this_thread::yield();
		}
	});

	uint64_t seen = 0;
	std::vector<uint8_t> out(2048);
	bool inOrder = true;
	while (seen < total) {
		// This thread is the only one that pops, so the size can only grow after this line and the
		// read below stays within bounds.
		const size_t held = ring.size();
		if (held == 0) {
			std::this_thread::yield();
			continue;
		}
		const size_t take = std::min(held, out.size());
		ASSERT_TRUE(ring.read(out.data(), 0, take));
		if (ring[0] != uint8_t(seen * 31))
			inOrder = false;
		for (size_t i = 0; i < take; ++i)
			inOrder = inOrder && out[i] == uint8_t((seen + i) * 31);
		ring.pop(take);
		seen += take;
	}
	producer.join();
	EXPECT_TRUE(inOrder) << "first mismatch near byte " << seen;
	EXPECT_EQ(seen, total);
}
