/*
 * Turns the raw bytes of the log into records, and the bus records into packets. parseBytes cuts
 * consecutive chunks into records and keeps an unfinished tail in carried for the next call. Parts
 * of split messages wait in a slot chosen by type and sequence number until the last one arrives,
 * and only then move to records together. extractMessagePackets joins them and empties that list;
 * it works only with the message preset. getRecordFromBytes decodes one record on its own and
 * leaves the parser's state alone. Call clearParseState before going on at a position that does
 * not follow the last chunk.
 */
#include "velnor/disk/zylparser.h"

#include "velnor/disk/zyl0b.h"
#include "velnor/disk/zylstatusrecords.h"

#include <algorithm>
#include <utility>

namespace velnor {

namespace {

using Status = ZylParser::RecordParseStatus;
using EventType = APIEvent::Type;
using Severity = APIEvent::Severity;

constexpr uint8_t PadType = 0x00;
constexpr uint8_t MarkerType = 0x01;
constexpr uint8_t SecondMarkerType = 0x0A;
constexpr uint8_t LongType = 0x6A;

bool IsExtendedType(uint8_t typeByte) {
	return typeByte >= 0x0D && typeByte <= 0x0F;
}

bool IsRecordType(uint8_t typeByte) {
	return (typeByte >= 0x02 && typeByte <= 0x09) || (typeByte >= 0x0B && typeByte <= 0x0F) || typeByte == LongType;
}

Zyl::Type TypeOf(uint8_t typeByte) {
	return static_cast<Zyl::Type>(0xAA00 | typeByte);
}

// Every record type but the extended ones and 0x6A, from its 32 bytes.
std::shared_ptr<Zyl> BuildSlotRecord(uint8_t typeByte, const uint8_t* record) {
	switch (typeByte) {
	case 0x02: return std::make_shared<Zyl02>(record);
	case 0x03: return std::make_shared<Zyl03>(record);
	case 0x04: return std::make_shared<Zyl04>(record);
	case 0x05: return std::make_shared<Zyl05>(record);
	case 0x06: return std::make_shared<Zyl06>(record);
	case 0x07: return std::make_shared<Zyl07>(record);
	case 0x08: return std::make_shared<Zyl08>(record);
	case 0x09: return std::make_shared<Zyl09>(record);
	case 0x0B: return std::make_shared<Zyl0B>(record);
	// Reached only with 0x0C: the callers have already sorted out pads, markers, unknown types,
	// 0x6A and the extended types, and any other byte would be built as this class.
	default: return std::make_shared<Zyl0C>(record);
	}
}

std::shared_ptr<ZylExtendedMessage> BuildFirst(Zyl::Type type, const uint8_t* record, uint32_t& runningSum) {
	switch (type) {
	case Zyl::Type::AA0D: return std::make_shared<Zyl0DFirst>(record, runningSum);
	case Zyl::Type::AA0E: return std::make_shared<Zyl0EFirst>(record, runningSum);
	default: return std::make_shared<Zyl0FFirst>(record, runningSum);
	}
}

// `first` opened the slot of this type, so it is the First class of the type.
std::shared_ptr<ZylExtendedMessage> BuildConsecutive(Zyl::Type type, const uint8_t* record, uint32_t& runningSum,
                                                     const std::shared_ptr<ZylExtendedMessage>& first, bool last) {
	switch (type) {
	case Zyl::Type::AA0D:
		return std::make_shared<Zyl0DConsecutive>(record, runningSum, std::static_pointer_cast<Zyl0DFirst>(first),
		                                          last);
	case Zyl::Type::AA0E:
		return std::make_shared<Zyl0EConsecutive>(record, runningSum, std::static_pointer_cast<Zyl0EFirst>(first),
		                                          last);
	default:
		return std::make_shared<Zyl0FConsecutive>(record, runningSum, std::static_pointer_cast<Zyl0FFirst>(first),
		                                          last);
	}
}

// The most records the index field of the type can number.
uint32_t MaxCountOf(Zyl::Type type) {
	switch (type) {
	case Zyl::Type::AA0D: return Zyl0D::MaxCount;
	case Zyl::Type::AA0E: return Zyl0E::MaxCount;
	default: return Zyl0F::MaxCount;
	}
}

// The size of the record whose first bytes are held; 32 until its type is known.
size_t RecordSizeOf(const std::vector<uint8_t>& start) {
	// The answer can grow from 32 to 512 once the second byte is held, so fillCarried asks again
	// after each copy.
	return start.size() >= 2 && start[0] == ZylRecordMarker && start[1] == LongType ? Zyl6ARecordSize : ZylRecordSize;
}

} // namespace

void ZylParser::ExtendedMessageSlot::reset() {
	// 0 means that no message is open; handleExtendedRecord relies on it.
	nextIndex = 0;
	count = 0;
	runningSum = 0;
	// The swap gives the memory back, which clear() would not have to do.
	std::vector<std::shared_ptr<ZylExtendedMessage>>().swap(records);
}

ZylParser::ZylParser(EventReporter reporter) : report(std::move(reporter)) {}

void ZylParser::useMessagePreset() {
	enable02 = enable03 = enable04 = enable05 = enable06 = enable07 = enable08 = enable09 = false;
	enable0C = enable6A = false;
	enable0B = enable0D = enable0E = enable0F = true;
}

bool ZylParser::isMessagePreset() const {
	// Tests every switch that useMessagePreset sets. A new switch has to go into both, or
	// extraction would pass this test and then fail on a record it cannot join.
	return enable0B && enable0D && enable0E && enable0F && !enable02 && !enable03 && !enable04 && !enable05 &&
	       !enable06 && !enable07 && !enable08 && !enable09 && !enable0C && !enable6A;
}

bool ZylParser::enabled(uint8_t typeByte) const {
	switch (typeByte) {
	case 0x02: return enable02;
	case 0x03: return enable03;
	case 0x04: return enable04;
	case 0x05: return enable05;
	case 0x06: return enable06;
	case 0x07: return enable07;
	case 0x08: return enable08;
	case 0x09: return enable09;
	case 0x0B: return enable0B;
	case 0x0C: return enable0C;
	case 0x0D: return enable0D;
	case 0x0E: return enable0E;
	case 0x0F: return enable0F;
	case LongType: return enable6A;
	default: return false;
	}
}

Status ZylParser::getRecordFromBytes(const uint8_t* bytes, size_t length, std::shared_ptr<Zyl>& record) const {
	record.reset();
	if (length < ZylRecordSize)
		return Status::InsufficientData;
	if (bytes[0] != ZylRecordMarker)
		return Status::NotARecord;
	const uint8_t typeByte = bytes[1];
	if (typeByte == PadType)
		return Status::Pad;
	if (typeByte == MarkerType || typeByte == SecondMarkerType)
		return Status::Marker;
	if (!IsRecordType(typeByte))
		return Status::UnsupportedType;
	if (!enabled(typeByte))
		return Status::Disabled;
	if (IsExtendedType(typeByte)) {
		uint32_t ownSum = 0;
		// Built as a First whatever its index, since index and sequence lie in the same place in
		// both kinds. With status Consecutive, key, count and timestamp come from payload bytes
		// and mean nothing.
		auto first = BuildFirst(TypeOf(typeByte), bytes, ownSum);
		const bool isFirst = first->index == 0;
		record = std::move(first);
		return isFirst ? Status::Success : Status::Consecutive;
	}
	if (typeByte == LongType) {
		if (length < Zyl6ARecordSize)
			return Status::InsufficientData;
		record = std::make_shared<Zyl6A>(bytes);
		return Status::Success;
	}
	record = BuildSlotRecord(typeByte, bytes);
	return Status::Success;
}

bool ZylParser::parseBytes(const uint8_t* bytes, size_t length) {
	size_t position = 0;
	if (!carried.empty()) {
		position = fillCarried(bytes, length);
		if (carried.size() < RecordSizeOf(carried))
			return true;
		const bool parsed = parseRecord(carried.data()) != 0;
		carried.clear();
		if (!parsed)
			return false;
	}
	while (position < length) {
		const uint8_t* at = bytes + position;
		const size_t left = length - position;
		const bool longRecord = left >= 2 && at[0] == ZylRecordMarker && at[1] == LongType;
		// The record goes on in the next chunk of the read, which must not start inside it.
		if (left < ZylRecordSize || (longRecord && left < Zyl6ARecordSize)) {
			// A chunk of 100 bytes with 32-byte records gives three of them and leaves 4 bytes
			// here; the next chunk first supplies the missing 28. The tail is judged only when its
			// record is whole.
			carried.assign(at, at + left);
			return true;
		}
		const size_t covered = parseRecord(at);
		if (covered == 0)
			return false;
		position += covered;
	}
	return true;
}

size_t ZylParser::fillCarried(const uint8_t* bytes, size_t length) {
	size_t taken = 0;
	while (taken < length && carried.size() < RecordSizeOf(carried)) {
		// If carried holds one byte, the first round takes up to 31. Should the second byte then
		// be 0x6A, the size becomes 512 and the next round takes up to 480 more.
		const size_t take = std::min(RecordSizeOf(carried) - carried.size(), length - taken);
		carried.insert(carried.end(), bytes + taken, bytes + taken + take);
		taken += take;
	}
	return taken;
}

// Returns how many bytes the record covers; 0 means that they are no known record, which ends
// parseBytes with false. The caller has to supply the whole record, 512 bytes for 0x6A.
size_t ZylParser::parseRecord(const uint8_t* record) {
	if (record[0] != ZylRecordMarker)
		return 0;
	const uint8_t typeByte = record[1];
	if (typeByte == MarkerType || typeByte == SecondMarkerType) {
		markerSeen = true;
		return ZylRecordSize;
	}
	if (typeByte == PadType)
		return ZylRecordSize;
	if (!IsRecordType(typeByte))
		return 0;
	if (typeByte == LongType) {
		if (enable6A)
			records.push_back(std::make_shared<Zyl6A>(record));
		// Returned even when the type is disabled: stepping only 32 bytes would read the inside of
		// the record as records.
		return Zyl6ARecordSize;
	}
	if (!enabled(typeByte))
		return ZylRecordSize;
	if (IsExtendedType(typeByte)) {
		handleExtendedRecord(record, TypeOf(typeByte));
		return ZylRecordSize;
	}
	auto built = BuildSlotRecord(typeByte, record);
	// A bus message that fails its check would hand on a garbled frame; the records around it are still good.
	if (typeByte == 0x0B && built->checksumFailed)
		warn(EventType::ZylBufferCorrupted);
	else
		records.push_back(std::move(built));
	return ZylRecordSize;
}

ZylParser::ExtendedMessageSlot& ZylParser::slotFor(Zyl::Type type, uint16_t sequence) {
	auto& state = extendedMessageState;
	switch (type) {
	case Zyl::Type::AA0D: return state.slots0D[sequence % state.slots0D.size()];
	case Zyl::Type::AA0E: return state.slots0E[sequence % state.slots0E.size()];
	default: return state.slots0F[sequence % state.slots0F.size()];
	}
}

void ZylParser::handleExtendedRecord(const uint8_t* record, Zyl::Type type) {
	const ZylMessagePlace place = ZylPlaceOf(type, record);
	ExtendedMessageSlot& slot = slotFor(type, place.sequence);
	// With count 3, openMessage leaves nextIndex at 1, the index-1 record raises it to 2, and the
	// index-2 record is the last, raises it to 3 and completes the message. Messages in other
	// slots may come in between.
	if (slot.nextIndex != 0 && place.index == slot.nextIndex) {
		const bool last = slot.nextIndex == slot.count - 1;
		slot.records.push_back(BuildConsecutive(type, record, slot.runningSum, slot.records.front(), last));
		if (++slot.nextIndex == slot.count)
			completeMessage(slot);
		return;
	}
	// Out of sequence: a Consecutive without its message, or any record but the next one of an open message. The
	// open message is dropped; a First opens a new one.
	if (place.index != 0 || slot.nextIndex != 0) {
		slot.reset();
		warn(EventType::ZylExtendedMessageError);
	}
	if (place.index == 0) {
		uint32_t ownSum = 0;
		auto first = BuildFirst(type, record, ownSum);
		openMessage(slot, first, ownSum);
	}
}

// A 0x0E count of 300, for example, is refused because a one-byte index ends at 255. A message of
// one record needs no slot and goes straight to records.
void ZylParser::openMessage(ExtendedMessageSlot& slot, const std::shared_ptr<ZylExtendedMessage>& first,
                            uint32_t runningSum) {
	// No record could ever complete such a message; it would hold its slot until the sequence number came round.
	if (first->count == 0 || first->count > MaxCountOf(first->type)) {
		warn(EventType::ZylExtendedMessageError);
		return;
	}
	if (first->count == 1) {
		records.push_back(first);
		return;
	}
	slot.nextIndex = 1;
	slot.count = first->count;
	slot.runningSum = runningSum;
	slot.records.push_back(first);
}

void ZylParser::completeMessage(ExtendedMessageSlot& slot) {
	// For the whole message only the last record's flag is consulted.
	if (slot.records.back()->checksumFailed) {
		// One garbled message must not end the read of every message after it.
		warn(EventType::ZylBufferCorrupted);
	} else {
		// Added in one piece, so that parts of different messages do not mix in records;
		// extractMessagePackets takes neighbouring parts as one message until the last index.
		records.insert(records.end(), std::make_move_iterator(slot.records.begin()),
		               std::make_move_iterator(slot.records.end()));
	}
	slot.reset();
}

// Drops only what is still unfinished; finished records and markerSeen are kept.
void ZylParser::clearParseState() {
	auto& state = extendedMessageState;
	for (auto& slot : state.slots0D)
		slot.reset();
	for (auto& slot : state.slots0E)
		slot.reset();
	for (auto& slot : state.slots0F)
		slot.reset();
	carried.clear();
}

bool ZylParser::passes(const ZylMessage& message) const {
	return !readFilter || message.filter(*readFilter);
}

// On false, records is left as it was and packets already appended stay in the caller's list.
bool ZylParser::extractMessagePackets(std::vector<std::shared_ptr<Packet>>& packets) {
	if (!isMessagePreset()) {
		report(EventType::ParameterOutOfRange, Severity::Error);
		return false;
	}
	std::shared_ptr<Packet> open;
	Zyl::Type openType = Zyl::Type::AA0D;
	for (const auto& record : records) {
		if (record->type == Zyl::Type::AA0B) {
			if (open) {
				report(EventType::ZylExtendedMessageError, Severity::Error);
				return false;
			}
			const auto& message = static_cast<const Zyl0B&>(*record);
			if (passes(message))
				packets.push_back(message.getPacket());
			continue;
		}
		if (!IsExtendedType(static_cast<uint8_t>(record->type))) {
			report(EventType::ZylOtherError, Severity::Error);
			return false;
		}
		const auto& part = static_cast<const ZylExtendedMessage&>(*record);
		if (!open) {
			// completeMessage puts the First in front, so its reservePacketData override makes
			// room for the whole message.
			open = part.getPacket();
			openType = part.type;
		} else if (part.type != openType) {
			report(EventType::ZylOtherError, Severity::Error);
			return false;
		} else {
			part.appendPacket(open);
		}
		// Only the last part is filtered; it asks its First, or is the First when count is 1.
		// Adding 1 to the index, rather than subtracting 1 from count, cannot wrap when count is
		// 0.
		if (part.index + 1u == part.count) {
			if (passes(part))
				packets.push_back(std::move(open));
			// Needed when the filter refuses the message; after the move the pointer is already
			// empty.
			open.reset();
		}
	}
	records.clear();
	return true;
}

} // namespace velnor
