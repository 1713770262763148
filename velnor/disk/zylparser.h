#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/packet.h"
#include "velnor/disk/zyl.h"
#include "velnor/disk/zylextended.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

// Turns bytes of the device's log area into records. The log search asks it
// what record lies at one position; the log reader feeds it the consecutive
// chunks of one read, in order, and takes the message records as packets in
// log order. Extended messages are assembled across chunks, and so is a
// record that one chunk ends inside of.
//
// One thread at a time; events go through the reporter on the calling thread.
class ZylParser {
public:
	enum class RecordParseStatus : uint8_t {
		NotARecord = 0,
		Pad = 1,
		Marker = 2,
		Consecutive = 3,
		Disabled = 4,
		UnsupportedType = 5,
		InsufficientData = 6,
		Success = 7,
	};

	// One message being assembled: its First record first, then its Consecutives in index order.
	struct ExtendedMessageSlot {
		uint16_t nextIndex = 0; // 0: no message open
		uint32_t count = 0;
		uint32_t runningSum = 0;
		std::vector<std::shared_ptr<ZylExtendedMessage>> records;

		void reset();
	};

	// Slots by sequence number, per type; part of the parser so that parsing allocates only records.
	struct ExtendedMessageState {
		std::array<ExtendedMessageSlot, 128> slots0D;
		std::array<ExtendedMessageSlot, 256> slots0E;
		std::array<ExtendedMessageSlot, 128> slots0F;
	};

	explicit ZylParser(EventReporter reporter);

	// Builds only the records that carry messages, as extractMessagePackets requires.
	void useMessagePreset();

	// Decodes the one record at `bytes`; a 0x0D, 0x0E or 0x0F record is read as a First record, and one with an index
	// other than 0 answers Consecutive with `record` set (only its index and sequence mean anything then).
	RecordParseStatus getRecordFromBytes(const uint8_t* bytes, size_t length, std::shared_ptr<Zyl>& record) const;
	// Walks the buffer record by record into `records` and the assembly slots. False: a byte that starts no record
	// or a type byte that is no record type; the records before it stay parsed. Messages out of sequence or failing
	// their check are dropped with a warning, and parsing goes on.
	bool parseBytes(const uint8_t* bytes, size_t length);
	// One 0x0D, 0x0E or 0x0F record of 32 bytes into its slot; a complete message moves to `records`.
	void handleExtendedRecord(const uint8_t* record, Zyl::Type type);
	// Resets every slot and forgets a record the last chunk ended inside of.
	void clearParseState();
	// Appends the packets of the parsed message records that pass readFilter, in log order, and empties `records`.
	bool extractMessagePackets(std::vector<std::shared_ptr<Packet>>& packets);

	std::vector<std::shared_ptr<Zyl>> records;
	bool markerSeen = false;
	bool enable02 = true;
	bool enable03 = true;
	bool enable04 = true;
	bool enable05 = true;
	bool enable06 = true;
	bool enable07 = true;
	bool enable08 = true;
	bool enable09 = true;
	bool enable0B = true;
	bool enable0C = true;
	bool enable0D = true;
	bool enable0E = true;
	bool enable0F = true;
	bool enable6A = true;
	// Null: every message passes.
	std::shared_ptr<ZylMessageReadFilter> readFilter;
	ExtendedMessageState extendedMessageState;

private:
	bool enabled(uint8_t typeByte) const;
	bool isMessagePreset() const;
	// Parses the whole record at `record`; returns the bytes it covers, or 0 when parsing must stop.
	size_t parseRecord(const uint8_t* record);
	// Takes bytes of a new chunk into the record the previous one ended inside of; returns how many it took.
	size_t fillCarried(const uint8_t* bytes, size_t length);
	void openMessage(ExtendedMessageSlot& slot, const std::shared_ptr<ZylExtendedMessage>& first,
	                 uint32_t runningSum);
	void completeMessage(ExtendedMessageSlot& slot);
	ExtendedMessageSlot& slotFor(Zyl::Type type, uint16_t sequence);
	bool passes(const ZylMessage& message) const;
	void warn(APIEvent::Type type) const { report(type, APIEvent::Severity::Warning); }

	EventReporter report;
	// The start of a record that the last chunk ended inside of.
	std::vector<uint8_t> carried;
};

} // namespace velnor
