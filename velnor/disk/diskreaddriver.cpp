/*
 * Serves byte-range reads from the last cached block first and fetches whole blocks for the rest.
 * readLogicalDisk adds the driver's offset and passes on to readDiskPosition, which does the work
 * through the concrete driver's readLogicalDiskAligned. The last block of a completed request
 * refills the cache of its memory type. Whoever changes the disk must call invalidateCache, or
 * reads may return the old bytes until the cache expires.
 */
#include "velnor/disk/blockfailure.h"
#include "velnor/disk/blockplan.h"
#include "velnor/disk/diskdriver.h"
#include "velnor/disk/timebudget.h"

#include <algorithm>
#include <cstring>

namespace velnor::Disk {

namespace {

using Type = APIEvent::Type;

} // namespace

std::optional<uint64_t> ReadDriver::readLogicalDisk(Communication& com, EventReporter report, uint64_t position,
                                                    uint8_t* into, uint64_t amount, std::chrono::milliseconds timeout,
                                                    MemoryType memType) {
	if (amount == 0)
		return 0;
	// The first check must come first: it keeps the sum in the second from wrapping round to a
	// small position that would pass.
	if (!RangeFits(position, positionOffset) || !RangeFits(position + positionOffset, amount)) {
		report(Type::ParameterOutOfRange, APIEvent::Severity::Error);
		return std::nullopt;
	}
	return readDiskPosition(com, std::move(report), position + positionOffset, into, amount, timeout, memType);
}

std::optional<uint64_t> ReadDriver::readDiskPosition(Communication& com, EventReporter report, uint64_t diskPosition,
                                                     uint8_t* into, uint64_t amount, std::chrono::milliseconds timeout,
                                                     MemoryType memType) {
	if (amount == 0)
		return 0;
	if (!RangeFits(diskPosition, amount)) {
		report(Type::ParameterOutOfRange, APIEvent::Severity::Error);
		return std::nullopt;
	}

	uint64_t done = 0;
	bool hasData = false;
	// The cache can only supply the start of the range. If it holds bytes 0 to 511, a read of 100
	// bytes at 500 takes 12 from it and leaves 88 to fetch from 512 on.
	if (const auto cached = readFromCache(diskPosition, into, amount, CacheLifetime, memType)) {
		if (*cached == amount)
			return amount;
		done = *cached;
		hasData = true;
	}
	const auto result = [&]() -> std::optional<uint64_t> {
		if (hasData)
			return done;
		return std::nullopt;
	};
	if (timeout.count() < 0)
		return result();

	const uint64_t blockSize = getBlockSizeBounds().second;
	const BlockPlan plan(diskPosition + done, amount - done, blockSize);
	uint8_t* const destination = into + done;
	std::vector<uint8_t> blockBuffer;
	TimeBudget budget(timeout);
	bool blockSucceeded = false;

	for (uint64_t i = 0; i < plan.blocks(); i++) {
		const bool partial = plan.partial(i);
		// Allocated at the first partial block, so a fully aligned read needs no buffer; a partial
		// last block reuses it.
		if (partial && blockBuffer.empty())
			blockBuffer.resize(blockSize);
		uint8_t* const target = partial ? blockBuffer.data() : destination + plan.placeInRange(i);
		const auto got = budget.spend([&](std::chrono::milliseconds left) {
			return readLogicalDiskAligned(com, report, plan.blockPosition(i), target, blockSize, left, memType);
		});
		// A short transfer is good enough if it reaches the end of this block's share: for 50
		// bytes starting at 100 in the block, 150 bytes do.
		if (!got || *got < plan.needed(i)) {
			report(BlockFailureEvent(budget.spent(), blockSucceeded, got), APIEvent::Severity::Error);
			break;
		}
		if (partial)
			std::memcpy(destination + plan.placeInRange(i), blockBuffer.data() + plan.startInBlock(i), plan.share(i));
		done += plan.share(i);
		hasData = true;
		blockSucceeded = true;

		// Only the request's last block is cached, so a loop that ends early leaves the earlier
		// cache as it was. The bytes are copied because target may be the caller's own memory.
		if (i + 1 == plan.blocks()) {
			// A short partial block is kept only as far as the device filled it.
			const uint64_t valid = std::min<uint64_t>(*got, blockSize);
			Cache& cache = cacheFor(memType);
			cache.bytes.assign(target, target + valid);
			cache.position = plan.blockPosition(i);
			cache.filled = std::chrono::steady_clock::now();
		}
		if (budget.spent())
			break;
	}
	return result();
}

std::optional<uint64_t> ReadDriver::readFromCache(uint64_t diskPosition, uint8_t* into, uint64_t amount,
                                                  std::chrono::milliseconds staleness, MemoryType memType) {
	const Cache& cache = cacheFor(memType);
	// The order matters: the unsigned subtraction is reached only once diskPosition is known not
	// to lie before the cache.
	if (cache.bytes.empty() || std::chrono::steady_clock::now() > cache.filled + staleness ||
	    diskPosition < cache.position || diskPosition - cache.position > cache.bytes.size())
		return std::nullopt;
	const uint64_t at = diskPosition - cache.position;
	const uint64_t n = std::min<uint64_t>(amount, cache.bytes.size() - at);
	std::memcpy(into, cache.bytes.data() + at, n);
	return n;
}

void ReadDriver::invalidateCache(uint64_t diskPosition, uint64_t amount, MemoryType memType) {
	Cache& cache = cacheFor(memType);
	if (cache.bytes.empty())
		return;
	// Both ends count: a range that only touches the cache empties it too.
	const uint64_t rangeEnd = RangeFits(diskPosition, amount) ? diskPosition + amount : UINT64_MAX;
	// Clearing the bytes is enough, since readFromCache takes an empty vector as no cache whatever
	// its position and time. A cache of 512 bytes at 512 is dropped for a range starting at 1024
	// but kept for one starting at 1025.
	if (cache.position + cache.bytes.size() >= diskPosition && rangeEnd >= cache.position)
		cache.bytes.clear();
}

} // namespace velnor::Disk
