// The log record closest to a time: a bisection over the ring's blocks from
// the oldest record, then a linear scan near the time.
#include "velnor/device/device.h"

#include <algorithm>
#include <limits>

namespace velnor {

namespace {

using EventType = APIEvent::Type;
using Status = ZylParser::RecordParseStatus;

constexpr uint64_t BlockBytes = 512;
constexpr uint64_t ScanBlockBytes = 4096;
// 2.5 ms: a probe this close below the time is followed by a linear scan.
constexpr uint64_t NearTicks = 100000;
constexpr uint64_t NoDistance = std::numeric_limits<uint64_t>::max();

uint64_t Distance(uint64_t a, uint64_t b) {
	return a > b ? a - b : b - a;
}

// The record closest to the time among those offered; the first offered on ties.
class ClosestRecord {
public:
	explicit ClosestRecord(uint64_t time) : time(time) {}

	// Offers the slots of `bytes` (each decoded with the bytes left) that hold a record; `pos` is the first's.
	void offerSlots(ZylParser& parser, const std::vector<uint8_t>& bytes, uint64_t pos, uint64_t end) {
		for (uint64_t slot = 0; slot < bytes.size(); slot += ZylRecordSize) {
			std::shared_ptr<Zyl> record;
			if (parser.getRecordFromBytes(bytes.data() + slot, bytes.size() - slot, record) == Status::Success)
				offer(ZylFoldIntoRing(pos + slot, end), record);
		}
	}

	// The record's distance from the time.
	uint64_t offer(uint64_t pos, const std::shared_ptr<Zyl>& record) {
		const uint64_t distance = Distance(record->getTimestamp(), time);
		if (distance < bestDistance) {
			bestDistance = distance;
			bestPos = pos;
			best = record;
		}
		return distance;
	}

	// False, and nothing set, when no record was offered.
	bool take(uint64_t& pos, std::shared_ptr<Zyl>& record) const {
		if (!best)
			return false;
		pos = bestPos;
		record = best;
		return true;
	}

private:
	uint64_t time;
	uint64_t bestDistance = NoDistance;
	uint64_t bestPos = 0;
	std::shared_ptr<Zyl> best;
};

} // namespace

bool Device::findZylOffsetFromTimepoint(KovClock::time_point timePoint, uint64_t& pos, std::shared_ptr<Zyl>& record,
                                        const ZylExtractionSettings& settings, std::optional<ZylMetadata> metadata) {
	if (!metadata || !metadata->firstRecord || !metadata->lastRecord) {
		ZylMetadata probed;
		if (metadata)
			probed.logAreaEnd = metadata->logAreaEnd;
		if (!probeZyl(probed, settings))
			return false;
		metadata = probed;
	}
	if (metadata->logAreaEnd == 0) {
		report(EventType::RequiredParameterNull, APIEvent::Severity::Error);
		return false;
	}
	const uint64_t time = timePoint.time_since_epoch().count();
	if (time <= metadata->firstRecord->getTimestamp()) {
		pos = metadata->firstOffset;
		record = metadata->firstRecord;
		return true;
	}
	if (time > metadata->lastRecord->getTimestamp()) {
		report(EventType::ParameterOutOfRange, APIEvent::Severity::Error);
		return false;
	}

	const uint64_t end = metadata->logAreaEnd;
	const uint64_t dataEnd = std::clamp(metadata->dataEnd, ZylLogAreaStart, end);
	ZylParser parser(report);
	ClosestRecord closest(time);
	std::vector<uint8_t> block(BlockBytes);
	const auto finish = [&] {
		if (closest.take(pos, record))
			return true;
		report(EventType::ZylTimestampNotFound, APIEvent::Severity::Error);
		return false;
	};
	// Blocks count from the base: the oldest record, or the block after it when the record does not start one.
	uint64_t base = metadata->firstOffset;
	// The block `lo` of the window: its slots are the last candidates.
	const auto finalBlock = [&](int64_t lo) {
		const uint64_t at = ZylFoldIntoRing(base + uint64_t(lo) * BlockBytes, end);
		if (!readZylBlock(at, block, *metadata))
			return false;
		closest.offerSlots(parser, block, at, end);
		return finish();
	};

	if (base % BlockBytes != 0) {
		const uint64_t blockStart = base / BlockBytes * BlockBytes;
		if (!readZylBlock(blockStart, block, *metadata))
			return false;
		closest.offerSlots(parser, block, blockStart, end);
		base = blockStart + BlockBytes;
	}

	int64_t lo = 0;
	int64_t hi = int64_t(((metadata->overlapped ? end : dataEnd) - ZylLogAreaStart) / BlockBytes);
	if (hi == 0)
		return finalBlock(0);
	while (lo < hi) {
		int64_t mid = (lo + hi) / 2;
		const uint64_t at = ZylFoldIntoRing(base + uint64_t(mid) * BlockBytes, end);
		if (!readZylBlock(at, block, *metadata))
			return false;
		std::shared_ptr<Zyl> found;
		const Status status = parser.getRecordFromBytes(block.data(), block.size(), found);
		if (status == Status::NotARecord) {
			hi = mid - 1;
			continue;
		}
		uint64_t foundAt = at;
		if (status == Status::Consecutive) {
			auto part = std::static_pointer_cast<ZylExtendedMessage>(found);
			if (findFirstExtendedZylFromConsecutive(part, foundAt, parser, metadata)) {
				found = part;
			} else {
				foundAt = at;
				if (!findPreviousRecordWithTimestamp(found, foundAt, parser, metadata))
					return false;
			}
			// Its blocks from the base; a record before the base (further on in the ring than the probe) counts as
			// lying in the window's lowest block.
			const uint64_t ring = end - ZylLogAreaStart;
			const auto fromBase = int64_t((foundAt + ring - ZylFoldIntoRing(base, end)) % ring / BlockBytes);
			mid = fromBase > mid ? lo : fromBase;
		}
		if (mid <= lo)
			return finalBlock(mid);
		if (mid > hi)
			return finalBlock(lo);
		if (!found || found->getTimestamp() == ZylNoTimestamp || found->checksumFailed) {
			report(EventType::ZylTimestampNotFound, APIEvent::Severity::Error);
			return false;
		}
		const uint64_t stamp = found->getTimestamp();
		if (stamp == time) {
			pos = foundAt;
			record = std::move(found);
			return true;
		}
		if (stamp > time) {
			hi = mid;
			continue;
		}
		if (time - stamp >= NearTicks) {
			lo = mid;
			continue;
		}

		// Near: scan forward in 4096-byte blocks until the records move away from the time again.
		uint64_t start = ZylFoldIntoRing(base + uint64_t(mid) * BlockBytes, end);
		std::vector<uint8_t> scan(ScanBlockBytes);
		const uint64_t maxBlocks = (end - ZylLogAreaStart) / ScanBlockBytes + 2;
		for (uint64_t blocks = 0; blocks < maxBlocks; blocks++) {
			if (!readZylBlock(start, scan, *metadata))
				return false;
			uint64_t remembered = NoDistance;
			for (uint64_t slot = 0; slot < ScanBlockBytes;) {
				std::shared_ptr<Zyl> candidate;
				const Status slotStatus =
				    parser.getRecordFromBytes(scan.data() + slot, ScanBlockBytes - slot, candidate);
				if (slotStatus == Status::NotARecord)
					break;
				if (slotStatus == Status::Success) {
					remembered = closest.offer(ZylFoldIntoRing(start + slot, end), candidate);
					slot += candidate->type == Zyl::Type::AA6A ? Zyl6ARecordSize : ZylRecordSize;
					continue;
				}
				remembered = NoDistance;
				slot += ZylRecordSize;
			}
			const uint64_t next = start + ScanBlockBytes;
			const bool atDataEnd =
			    metadata->overlapped ? start < metadata->firstOffset && next >= metadata->firstOffset : next > dataEnd;
			if (atDataEnd || (remembered != NoDistance && remembered >= NearTicks))
				break;
			start = ZylFoldIntoRing(next, end);
		}
		return finish();
	}
	if (hi < lo) {
		report(EventType::ZylOtherError, APIEvent::Severity::Error);
		return false;
	}
	return finalBlock(lo);
}

} // namespace velnor
