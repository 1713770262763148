// The log search's steps over single slots: back to the first record of an
// extended message, and to the nearest timestamp after or before a position.
#include "velnor/device/device.h"

namespace velnor {

namespace {

using EventType = APIEvent::Type;
using Status = ZylParser::RecordParseStatus;

constexpr uint64_t BlockBytes = 512;
constexpr int FirstRecordAttempts = 10;

} // namespace

// Jumps back by the record's index, then corrects the position from what each probe finds there.
// `record` and `pos` change only on success, so a caller can still use its own values after a
// failure. A null record fails without a report.
bool Device::findFirstExtendedZylFromConsecutive(std::shared_ptr<ZylExtendedMessage>& record, uint64_t& pos,
                                                 ZylParser& parser, std::optional<ZylMetadata> metadata) {
	if (!record || !withLogAreaEnd(metadata))
		return false;
	const uint64_t end = metadata->logAreaEnd;
	const uint16_t sequence = record->sequence;
	// Aims one slot after the expected first record, and the loop makes up the rest: index 5 in
	// slot 105 probes slot 101, and if index 1 is found there, the next probe is slot 100. Going
	// back past the area's start continues from its end.
	uint64_t at = ZylFoldIntoRing(pos - uint64_t(record->index > 0 ? record->index - 1 : 0) * ZylRecordSize, end);
	std::vector<uint8_t> block(BlockBytes);
	for (int attempt = 0; attempt < FirstRecordAttempts; attempt++) {
		if (!readZylBlock(at, block, *metadata))
			return false;
		std::shared_ptr<Zyl> found;
		const Status status = parser.getRecordFromBytes(block.data(), block.size(), found);
		const auto part = std::dynamic_pointer_cast<ZylExtendedMessage>(found);
		// The sequence must match too, or the first record of a neighbouring message would be
		// taken for this one's.
		if (part && part->sequence == sequence && status == Status::Success) {
			record = part;
			pos = at;
			return true;
		}
		// Another record of the message: its index says how far back its first lies.
		const uint64_t back = part && part->sequence == sequence && status == Status::Consecutive
		                          ? uint64_t(part->index) * ZylRecordSize
		                          : ZylRecordSize;
		at = ZylFoldIntoRing(at - back, end);
	}
	report(EventType::ZylMaxReadAttemptsReached, APIEvent::Severity::Error);
	return false;
}

// Tries slot after slot up to and including `upperBound`. A failed read ends the search, but an
// extended message whose first record isn't found only moves it on to the next slot. `buffer` is
// scratch space: it is resized and overwritten.
std::optional<uint64_t> Device::getZylTimestampOrAfter(ZylParser& parser, std::vector<uint8_t>& buffer, uint64_t pos,
                                                       uint64_t upperBound, std::optional<ZylMetadata> metadata) {
	if (!withLogAreaEnd(metadata))
		return std::nullopt;
	buffer.resize(BlockBytes);
	for (; pos <= upperBound; pos += ZylRecordSize) {
		if (!readZylBlock(pos, buffer, *metadata))
			return std::nullopt;
		std::shared_ptr<Zyl> record;
		const Status status = parser.getRecordFromBytes(buffer.data(), buffer.size(), record);
		if (status == Status::Success)
			return record->getTimestamp();
		if (status == Status::Consecutive) {
			auto part = std::static_pointer_cast<ZylExtendedMessage>(record);
			// A copy, because the step back moves it while the loop must go on from `pos`.
			uint64_t first = pos;
			if (findFirstExtendedZylFromConsecutive(part, first, parser, metadata))
				return part->getTimestamp();
		}
	}
	report(EventType::ZylTimestampNotFound, APIEvent::Severity::Error);
	return std::nullopt;
}

// The mirror of the search forward, down to and including `lowerBound`. Here an extended message
// settles the result: if its first record isn't found, the nearest decodable record before it
// gives the time, or the search fails. Neither step back is held to `lowerBound`.
std::optional<uint64_t> Device::getZylTimestampOrBefore(ZylParser& parser, std::vector<uint8_t>& buffer, uint64_t pos,
                                                        uint64_t lowerBound, std::optional<ZylMetadata> metadata) {
	if (!withLogAreaEnd(metadata))
		return std::nullopt;
	buffer.resize(BlockBytes);
	for (; pos >= lowerBound; pos -= ZylRecordSize) {
		if (!readZylBlock(pos, buffer, *metadata))
			return std::nullopt;
		std::shared_ptr<Zyl> record;
		const Status status = parser.getRecordFromBytes(buffer.data(), buffer.size(), record);
		if (status == Status::Success)
			return record->getTimestamp();
		if (status == Status::Consecutive) {
			auto part = std::static_pointer_cast<ZylExtendedMessage>(record);
			uint64_t first = pos;
			if (findFirstExtendedZylFromConsecutive(part, first, parser, metadata))
				return part->getTimestamp();
			std::shared_ptr<Zyl> previous;
			uint64_t from = pos;
			if (!findPreviousRecordWithTimestamp(previous, from, parser, metadata))
				return std::nullopt;
			return previous->getTimestamp();
		}
		// The position is unsigned: another step down would wrap to a huge value that still passes
		// the loop's bound.
		if (pos < ZylRecordSize)
			break;
	}
	report(EventType::ZylTimestampNotFound, APIEvent::Severity::Error);
	return std::nullopt;
}

// Judges whether the ring has wrapped by comparing the record at the area's start with the one in
// its last block. An empty result means that it could not be decided, which callers must not take
// as false. Metadata filled in here stays in the local copy.
std::optional<bool> Device::isZylOverlapped(std::optional<ZylMetadata> metadata) {
	if (!withLogAreaEnd(metadata))
		return std::nullopt;
	if (metadata->scriptStart == ZylMetadata::Unknown) {
		const auto start = getScrivoScriptTimestamp();
		if (!start)
			return std::nullopt;
		metadata->scriptStart = *start;
	}
	const uint64_t end = metadata->logAreaEnd;
	if (end < ZylLogAreaStart + BlockBytes) {
		report(EventType::FailedToRead, APIEvent::Severity::Error);
		return std::nullopt;
	}
	ZylParser parser(report);
	std::vector<uint8_t> block(BlockBytes);
	// Empty means the read failed and was reported; a block that was read but holds no record
	// gives NotARecord instead.
	const auto decodeBlock = [&](uint64_t at, std::shared_ptr<Zyl>& record) -> std::optional<Status> {
		if (!readZylBlock(at, block, *metadata))
			return std::nullopt;
		return parser.getRecordFromBytes(block.data(), block.size(), record);
	};

	std::shared_ptr<Zyl> first;
	const auto firstStatus = decodeBlock(ZylLogAreaStart, first);
	if (!firstStatus)
		return std::nullopt;
	if (*firstStatus == Status::NotARecord) {
		report(EventType::ZylBufferCorrupted, APIEvent::Severity::Error);
		return std::nullopt;
	}
	// The area starts inside an extended message: one that the ring's end broke off.
	if (*firstStatus == Status::Consecutive)
		return true;

	const uint64_t lastBlock = (end - BlockBytes) / BlockBytes * BlockBytes;
	std::shared_ptr<Zyl> last;
	const auto lastStatus = decodeBlock(lastBlock, last);
	if (!lastStatus)
		return std::nullopt;
	if (*lastStatus == Status::Consecutive) {
		auto part = std::static_pointer_cast<ZylExtendedMessage>(last);
		uint64_t at = lastBlock;
		if (!findFirstExtendedZylFromConsecutive(part, at, parser, metadata))
			return std::nullopt;
		const uint64_t lastTime = part->getTimestamp();
		// Times rising from start to end mean no wrap. Otherwise the end counts as wrapped only if
		// it was written after the script started.
		if (first && first->getTimestamp() < lastTime)
			return false;
		return metadata->scriptStart < lastTime;
	}
	const bool bothKnown = first && last && first->getTimestamp() != ZylNoTimestamp &&
	                       last->getTimestamp() != ZylNoTimestamp && !first->checksumFailed && !last->checksumFailed;
	// With a script start of 100, a first time of 900 and a last of 850 mean wrapped; 200 and 850
	// do not, nor do 900 and 50, where the end predates the script. Equal times count as wrapped.
	if (bothKnown)
		return last->getTimestamp() <= first->getTimestamp() && last->getTimestamp() > metadata->scriptStart;
	// The area's end holds no record, so the log has not reached it yet.
	if (*lastStatus == Status::NotARecord)
		return false;
	report(EventType::ZylBufferFormatError, APIEvent::Severity::Error);
	return std::nullopt;
}

} // namespace velnor
