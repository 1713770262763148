// The log probe: the oldest and the newest record of the log ring, found by
// bisection where the ring is large and by a scan of the window left.
#include "velnor/device/device.h"

#include <algorithm>
#include <array>

namespace velnor {

namespace {

using EventType = APIEvent::Type;
using Status = ZylParser::RecordParseStatus;

constexpr uint64_t BlockBytes = 512;
constexpr uint64_t OldestWindow = 0x10000;
constexpr uint64_t NewestWindow = 0x8000;

uint64_t RoundDownToBlock(uint64_t pos) {
	return pos / BlockBytes * BlockBytes;
}

// The slots a record covers.
uint64_t RecordBytes(const Zyl& record) {
	switch (record.type) {
		case Zyl::Type::AA0D:
		case Zyl::Type::AA0E:
		case Zyl::Type::AA0F:
			return uint64_t(static_cast<const ZylExtendedMessage&>(record).count) * ZylRecordSize;
		case Zyl::Type::AA6A:
			return Zyl6ARecordSize;
		default:
			return ZylRecordSize;
	}
}

// From a record to the next slot that may start one.
uint64_t SlotStep(const Zyl& record) {
	return record.type == Zyl::Type::AA6A ? Zyl6ARecordSize : ZylRecordSize;
}

// Whether a record stamped `timestamp` belongs to the data the search looks for.
bool IsCurrent(uint64_t timestamp, const ZylMetadata& metadata, const ZylExtractionSettings& settings) {
	return settings.includeOlderRecords || timestamp > metadata.scriptStart;
}

} // namespace

bool Device::findFirstZylRecord(uint64_t& pos, std::shared_ptr<Zyl>& record, const ZylExtractionSettings& settings,
                                std::optional<ZylMetadata> metadata) {
	if (!withSearchMetadata(metadata))
		return false;
	const uint64_t end = metadata->logAreaEnd;
	ZylParser parser(report);
	std::vector<uint8_t> block(BlockBytes);

	if (!metadata->overlapped) {
		if (!readZylBlock(ZylLogAreaStart, block, *metadata))
			return false;
		std::shared_ptr<Zyl> first;
		if (parser.getRecordFromBytes(block.data(), block.size(), first) != Status::Success) {
			report(EventType::ZylOtherError, APIEvent::Severity::Error);
			return false;
		}
		pos = ZylLogAreaStart;
		record = std::move(first);
		return true;
	}

	// Wrapped: the oldest record follows the newest, where the timestamps drop. Narrow down to the half that holds
	// the drop.
	uint64_t lo = ZylLogAreaStart;
	uint64_t high = end;
	uint64_t length = high - lo;
	const uint64_t lastBlockBound = end - BlockBytes;
	while (length > OldestWindow) {
		const uint64_t half = RoundDownToBlock(length / 2);
		const std::array<uint64_t, 2> starts{lo, lo + half};
		const std::array<uint64_t, 2> lastBlocks{lo + half - BlockBytes, RoundDownToBlock(high) - BlockBytes};
		std::array<uint64_t, 2> startTimes{};
		std::array<uint64_t, 2> drops{};
		std::optional<size_t> lowestStart;
		for (size_t i = 0; i < 2; i++) {
			const auto startTime = getZylTimestampOrBefore(parser, block, starts[i], ZylLogAreaStart, metadata);
			if (!startTime)
				return false;
			const auto endTime = getZylTimestampOrAfter(parser, block, lastBlocks[i], lastBlockBound, metadata);
			if (!endTime)
				return false;
			startTimes[i] = *startTime;
			if (*endTime < *startTime && IsCurrent(*endTime, *metadata, settings))
				drops[i] = *startTime - *endTime;
			const bool startCounts = settings.includeOlderRecords || *startTime >= metadata->scriptStart;
			if (startCounts && (!lowestStart || *startTime < startTimes[*lowestStart]))
				lowestStart = i;
		}
		if (drops[0] == 0 && drops[1] == 0) {
			const uint64_t at = starts[lowestStart.value_or(0)];
			if (!readZylBlock(at, block, *metadata))
				return false;
			std::shared_ptr<Zyl> found;
			parser.getRecordFromBytes(block.data(), block.size(), found);
			if (!found) {
				report(EventType::ZylByteParseFailure, APIEvent::Severity::Error);
				return false;
			}
			pos = at;
			record = std::move(found);
			return true;
		}
		if (drops[1] > drops[0]) {
			lo += half;
			length = high - lo;
		} else {
			high = lo + half;
			length = half;
		}
	}

	// The window left is read whole; its oldest record wins, the earliest slot on ties.
	const uint64_t window = RoundDownToBlock(length);
	if (window == 0) {
		report(EventType::ZylTimestampNotFound, APIEvent::Severity::Error);
		return false;
	}
	std::vector<uint8_t> bytes(window);
	if (!readZylBlock(lo, bytes, *metadata))
		return false;
	std::optional<uint64_t> oldestAt;
	std::shared_ptr<Zyl> oldest;
	for (uint64_t slot = 0; slot + ZylRecordSize < window; slot += ZylRecordSize) {
		std::shared_ptr<Zyl> found;
		const Status status = parser.getRecordFromBytes(bytes.data() + slot, window - slot, found);
		if (!found)
			continue;
		uint64_t at = lo + slot;
		if (status == Status::Consecutive) {
			auto part = std::static_pointer_cast<ZylExtendedMessage>(found);
			if (!findFirstExtendedZylFromConsecutive(part, at, parser, metadata))
				continue;
			found = part;
		}
		if (!oldest || found->getTimestamp() < oldest->getTimestamp()) {
			oldest = std::move(found);
			oldestAt = at;
		}
	}
	if (!oldest) {
		report(EventType::ZylTimestampNotFound, APIEvent::Severity::Error);
		return false;
	}
	pos = *oldestAt;
	record = std::move(oldest);
	return true;
}

bool Device::findLastZylRecord(uint64_t& pos, std::shared_ptr<Zyl>& record, const ZylExtractionSettings& settings,
                               std::optional<ZylMetadata> metadata) {
	if (!withSearchMetadata(metadata))
		return false;
	const uint64_t end = metadata->logAreaEnd;
	ZylParser parser(report);

	if (metadata->overlapped) {
		if (metadata->firstOffset == ZylMetadata::Unknown || !metadata->firstRecord) {
			if (!findFirstZylRecord(metadata->firstOffset, metadata->firstRecord, settings, metadata))
				return false;
		}
		// The newest record lies just before the oldest: the slots of the block before it, from the last.
		const uint64_t blockStart = ZylFoldIntoRing(metadata->firstOffset - BlockBytes, end);
		std::vector<uint8_t> block(BlockBytes);
		if (!readZylBlock(blockStart, block, *metadata))
			return false;
		for (uint64_t slot = BlockBytes; slot > 0;) {
			slot -= ZylRecordSize;
			std::shared_ptr<Zyl> found;
			const Status status = parser.getRecordFromBytes(block.data() + slot, ZylRecordSize, found);
			if (status == Status::NotARecord)
				continue;
			uint64_t at = ZylFoldIntoRing(blockStart + slot, end);
			if (status != Status::Success && !findPreviousRecordWithTimestamp(found, at, parser, metadata))
				return false;
			pos = at;
			record = std::move(found);
			return true;
		}
		record.reset();
		report(EventType::ZylOtherError, APIEvent::Severity::Error);
		return false;
	}

	// Not wrapped: bisection for the end of the written data.
	uint64_t lo = ZylLogAreaStart;
	uint64_t hi = end;
	std::vector<uint8_t> block(BlockBytes);
	while (hi - lo > NewestWindow) {
		const uint64_t mid = RoundDownToBlock((lo + hi) / 2);
		if (!readZylBlock(mid, block, *metadata))
			return false;
		std::shared_ptr<Zyl> found;
		const Status status = parser.getRecordFromBytes(block.data(), block.size(), found);
		if (status == Status::NotARecord) {
			hi = mid;
			continue;
		}
		uint64_t at = mid;
		if (status == Status::Consecutive) {
			auto part = std::static_pointer_cast<ZylExtendedMessage>(found);
			if (findFirstExtendedZylFromConsecutive(part, at, parser, metadata)) {
				found = part;
			} else {
				at = mid;
				if (!findPreviousRecordWithTimestamp(found, at, parser, metadata))
					return false;
			}
		}
		// A pad, a marker or a record of a type not built is written data, and so is what lies before it.
		const bool written = !found || IsCurrent(found->getTimestamp(), *metadata, settings);
		// A deciding record outside the window (an extended message begun before it) narrows it at the probe
		// instead, so that every step shrinks the window.
		if (written)
			lo = found && at > lo && at < hi ? at : mid;
		else
			hi = at > lo && at < hi ? at : mid;
	}

	// The window's first record, then forward while the records stay current.
	std::vector<uint8_t> window(std::min(NewestWindow, end - lo));
	if (!readZylBlock(lo, window, *metadata))
		return false;
	const uint64_t size = window.size();
	uint64_t slot = 0;
	std::shared_ptr<Zyl> newest;
	while (slot < size && parser.getRecordFromBytes(window.data() + slot, size - slot, newest) != Status::Success)
		slot += ZylRecordSize;
	// None, or only in the window's last slot: nothing to go on from.
	if (slot + ZylRecordSize >= size) {
		report(EventType::ZylOtherError, APIEvent::Severity::Error);
		return false;
	}
	uint64_t newestAt = lo + slot;
	slot += SlotStep(*newest);
	while (slot < size) {
		std::shared_ptr<Zyl> found;
		const Status status = parser.getRecordFromBytes(window.data() + slot, size - slot, found);
		if (status == Status::NotARecord ||
		    (status == Status::Success && !IsCurrent(found->getTimestamp(), *metadata, settings)))
			break;
		if (status != Status::Success) {
			slot += ZylRecordSize;
			continue;
		}
		newestAt = lo + slot;
		newest = std::move(found);
		slot += SlotStep(*newest);
	}
	// A scan that runs to the window's end has found the newest all the same: the window reaches the bisection's
	// high bound, which holds free space, an older record or the area's end.
	pos = newestAt;
	record = std::move(newest);
	return true;
}

bool Device::probeZyl(ZylMetadata& metadata, const ZylExtractionSettings& settings) {
	const auto scriptStart = getScrivoScriptTimestamp();
	if (!scriptStart)
		return false;
	metadata.scriptStart = *scriptStart;
	if (metadata.logAreaEnd == 0) {
		const auto end = getZylDiskSize();
		if (!end)
			return false;
		metadata.logAreaEnd = *end;
	}
	const auto overlapped = isZylOverlapped(metadata);
	if (!overlapped)
		return false;
	metadata.overlapped = *overlapped;
	if (!findFirstZylRecord(metadata.firstOffset, metadata.firstRecord, settings, metadata) ||
	    !findLastZylRecord(metadata.lastOffset, metadata.lastRecord, settings, metadata))
		return false;
	metadata.dataEnd = metadata.overlapped
	                       ? metadata.firstOffset
	                       : std::min(metadata.lastOffset + RecordBytes(*metadata.lastRecord), metadata.logAreaEnd);
	return true;
}

} // namespace velnor
