/*
 * Collects stream bytes in one buffer and cuts typed records from its front. feed appends, and
 * next works from `start`, moving it past a record only when that record is complete. A caller
 * therefore feeds once and then calls next until it comes back empty. No lock is taken here.
 */
#include "velnor/communication/channelrecordsplitter.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

constexpr size_t ShortHeader = 3; // [type][u16 length]
constexpr size_t WideHeader = 7;  // [type][4 bytes][u16 length]
constexpr uint8_t FixedRecord = 0x11;
constexpr size_t FixedPayload = 2;

} // namespace

std::optional<size_t> ChannelRecordSplitter::HeaderSize(uint8_t type) {
	switch (type) {
		case 0x10:
		case 0x20:
		case 0x21:
		case 0x30:
		case 0x31:
		case 0x40:
		case 0x41:
		case 0x52:
		case 0x62:
		case 0x70:
		case 0x71:
		case 0x80:
		case 0x81:
			return ShortHeader;
		case 0x50:
		case 0x51:
		case 0x60:
		case 0x61:
			return WideHeader;
		case FixedRecord:
			return 1;
		default:
			return std::nullopt;
	}
}

void ChannelRecordSplitter::feed(std::span<const uint8_t> bytes) {
	// What was taken already goes once it is the larger part, so the buffer
	// neither grows without end nor moves its bytes on every record.
	if (start > 0 && start >= buffer.size() - start) {
		buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(start));
		start = 0;
	}
	buffer.insert(buffer.end(), bytes.begin(), bytes.end());
}

std::optional<ChannelRecord> ChannelRecordSplitter::next() {
	while (start < buffer.size()) {
		const uint8_t type = buffer[start];
		const auto header = HeaderSize(type);
		if (!header) {
			// A run counts once but each of its bytes counts: 00 00 21 adds 1 run and 2 bytes.
			if (!inStrayRun)
				strayRuns++;
			inStrayRun = true;
			strayCount++;
			start++;
			continue;
		}
		inStrayRun = false;
		const std::span<const uint8_t> held(buffer.data() + start, buffer.size() - start);
		size_t length = FixedPayload;
		if (type != FixedRecord) {
			if (held.size() < *header)
				return std::nullopt;
			// The length is the header's last two bytes: offset 1 in the 3-byte header, offset 5
			// in the 7-byte one.
			length = littleendian::Read<uint16_t>(held, *header - 2);
		}
		if (held.size() < *header + length)
			return std::nullopt;
		ChannelRecord record{type, std::vector<uint8_t>(held.begin() + *header, held.begin() + *header + length)};
		start += *header + length;
		return record;
	}
	return std::nullopt;
}

// Both stray counters keep their totals over a reset.
void ChannelRecordSplitter::reset() {
	buffer.clear();
	start = 0;
	inStrayRun = false;
}

} // namespace velnor
