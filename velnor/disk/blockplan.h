#pragma once

#include <algorithm>
#include <cstdint>

namespace velnor::Disk {

// How a byte range falls onto the blocks of one size: the first block, where
// the range starts in it, how many blocks it touches, and for each block the
// bytes of the range it holds (its share) and where they sit in the range.
class BlockPlan {
public:
	// The range must not run past the end of the 64-bit position space.
	BlockPlan(uint64_t position, uint64_t amount, uint64_t blockSize)
	    : blockSize(blockSize), first(position / blockSize), offset(position % blockSize), amount(amount),
	      count((offset + amount + blockSize - 1) / blockSize) {}

	uint64_t blocks() const { return count; }
	uint64_t blockPosition(uint64_t i) const { return (first + i) * blockSize; }
	// Where block i's share starts inside the block.
	uint64_t startInBlock(uint64_t i) const { return i == 0 ? offset : 0; }
	// Where block i's share starts inside the range.
	uint64_t placeInRange(uint64_t i) const { return i == 0 ? 0 : i * blockSize - offset; }
	uint64_t share(uint64_t i) const { return std::min(blockSize - startInBlock(i), amount - placeInRange(i)); }
	// A block the range covers only in part; it must go through a block
	// buffer of its own.
	bool partial(uint64_t i) const { return share(i) != blockSize; }
	// Bytes of the block a transfer must cover for block i's share.
	uint64_t needed(uint64_t i) const { return startInBlock(i) + share(i); }

private:
	uint64_t blockSize;
	uint64_t first;
	uint64_t offset;
	uint64_t amount;
	uint64_t count;
};

// Whether [position, position + amount) fits the 64-bit position space.
inline bool RangeFits(uint64_t position, uint64_t amount) {
	return amount <= UINT64_MAX - position;
}

} // namespace velnor::Disk
