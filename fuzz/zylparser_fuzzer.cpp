// Feeds arbitrary log-area bytes to the log-record parser the way the log
// search and the log reader use it: every slot decoded alone, then the whole
// buffer parsed in chunks (with every record type or only the message types)
// and the message packets extracted through a filter. The first input byte
// chooses the chunk length, the flag preset and the filter key.
#include "fuzz/fuzzcheck.h"
#include "velnor/disk/zylextended.h"
#include "velnor/disk/zylparser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using fuzz::Check;
using Status = velnor::ZylParser::RecordParseStatus;

// Each slot gets exactly the bytes from it to the buffer's end, so a read past them lands outside the allocation.
void DecodeEverySlot(const velnor::ZylParser& parser, const std::vector<uint8_t>& log) {
	for (size_t slot = 0; slot < log.size(); slot += velnor::ZylRecordSize) {
		const std::vector<uint8_t> rest(log.begin() + static_cast<std::ptrdiff_t>(slot), log.end());
		std::shared_ptr<velnor::Zyl> record;
		const Status status = parser.getRecordFromBytes(rest.data(), rest.size(), record);
		Check((record != nullptr) == (status == Status::Success || status == Status::Consecutive));
		if (record)
			(void)record->getTimestamp();
		if (auto message = std::dynamic_pointer_cast<velnor::ZylMessage>(record))
			Check(message->getPacket()->data.size() == message->data.size());
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	if (size < 1)
		return 0;
	const uint8_t mode = data[0];
	const std::vector<uint8_t> log(data + 1, data + size);

	const velnor::EventReporter ignore = [](velnor::APIEvent::Type, velnor::APIEvent::Severity) {};
	velnor::ZylParser parser(ignore);
	DecodeEverySlot(parser, log);

	const bool messagesOnly = (mode & 0x01) != 0;
	if (messagesOnly)
		parser.useMessagePreset();
	if (mode & 0x02)
		parser.readFilter = std::make_shared<velnor::ZylMessageReadFilter>(
		    velnor::ZylMessageReadFilter{static_cast<uint16_t>(mode & 0x04 ? 0xFFFF : 0), 0, ~uint64_t(0) >> 1});
	// 0: one chunk; otherwise chunks of 1 to 31 times 17 bytes, so that records are cut at every kind of offset.
	const size_t chunk = (mode >> 3) == 0 ? std::max<size_t>(log.size(), 1) : 17 * (mode >> 3);
	for (size_t offset = 0; offset < log.size(); offset += chunk) {
		const size_t count = std::min(chunk, log.size() - offset);
		const std::vector<uint8_t> piece(log.begin() + static_cast<std::ptrdiff_t>(offset),
		                                 log.begin() + static_cast<std::ptrdiff_t>(offset + count));
		if (!parser.parseBytes(piece.data(), piece.size()))
			break;
	}
	std::vector<std::shared_ptr<velnor::Packet>> packets;
	Check(parser.extractMessagePackets(packets) == messagesOnly);
	if (messagesOnly)
		Check(parser.records.empty());
	parser.clearParseState();
	return 0;
}
