#include "velnor/disk/blockfailure.h"
#include "velnor/disk/blockplan.h"
#include "velnor/disk/diskdriver.h"
#include "velnor/disk/timebudget.h"

#include <cstring>
#include <vector>

namespace velnor::Disk {

namespace {

using Type = APIEvent::Type;
using Severity = APIEvent::Severity;

} // namespace

std::optional<uint64_t> WriteDriver::writeLogicalDisk(Communication& com, EventReporter report, ReadDriver& reader,
                                                      uint64_t position, const uint8_t* from, uint64_t amount,
                                                      std::chrono::milliseconds timeout, MemoryType memType) {
	if (amount == 0)
		return 0;
	if (!RangeFits(position, positionOffset) || !RangeFits(position + positionOffset, amount)) {
		report(Type::ParameterOutOfRange, Severity::Error);
		return std::nullopt;
	}
	const uint64_t diskPosition = position + positionOffset;
	const uint64_t blockSize = getBlockSizeBounds().second;
	std::vector<uint8_t> blockBuffer(blockSize, 0);
	uint64_t written = 0;
	bool blockSucceeded = false;

	if (timeout.count() >= 0) {
		const BlockPlan plan(diskPosition, amount, blockSize);
		TimeBudget budget(timeout);
		// What the reader reports while reading a block back is the write's
		// failure too; once part of the write is done, "nothing there" means
		// the write ran past the disk.
		const EventReporter readBackReport = [&report, &blockSucceeded](Type type, Severity severity) {
			report(blockSucceeded && type == Type::ParameterOutOfRange ? Type::RequestedLengthExceedsDisk : type,
			       severity);
		};

		for (uint64_t i = 0; i < plan.blocks(); i++) {
			const uint8_t* source = from + plan.placeInRange(i);
			if (plan.partial(i)) {
				// Read back at the disk position this block is written to: the
				// reader's own offset must not move the read elsewhere.
				const auto back = budget.spend([&](std::chrono::milliseconds left) {
					return reader.readDiskPosition(com, readBackReport, plan.blockPosition(i), blockBuffer.data(),
					                               blockSize, left, memType);
				});
				if (!back || *back != blockSize)
					break;
				std::memcpy(blockBuffer.data() + plan.startInBlock(i), source, plan.share(i));
				source = blockBuffer.data();
			}
			const auto done = budget.spend([&](std::chrono::milliseconds left) {
				return writeLogicalDiskAligned(com, report, plan.blockPosition(i), source, blockSize, left, memType);
			});
			if (!done || *done < plan.needed(i)) {
				report(BlockFailureEvent(budget.spent(), blockSucceeded, done), Severity::Error);
				break;
			}
			written += plan.share(i);
			blockSucceeded = true;
			if (budget.spent())
				break;
		}
	}

	// Also after a failed write: the device may have taken part of it.
	reader.invalidateCache(diskPosition, amount, memType);
	if (!blockSucceeded)
		return std::nullopt;
	return written;
}

} // namespace velnor::Disk
