// Feeds arbitrary bytes to the multi-channel devices' record splitter twice,
// once whole and once in the pieces the first input byte chooses, and checks
// that both ways give the same records and that no record is longer than its
// length field can say.
#include "fuzz/fuzzcheck.h"
#include "velnor/communication/channelrecordsplitter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using fuzz::Check;
using velnor::ChannelRecord;
using velnor::ChannelRecordSplitter;

void TakeAll(ChannelRecordSplitter& splitter, std::vector<ChannelRecord>& into) {
	while (auto record = splitter.next()) {
		Check(record->payload.size() <= 0xFFFF);
		Check(record->type != 0x11 || record->payload.size() == 2);
		into.push_back(std::move(*record));
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	if (size < 1)
		return 0;
	const size_t piece = std::max<size_t>(data[0], 1);
	const std::span<const uint8_t> stream(data + 1, size - 1);

	ChannelRecordSplitter whole;
	whole.feed(stream);
	std::vector<ChannelRecord> wholeRecords;
	TakeAll(whole, wholeRecords);

	ChannelRecordSplitter pieces;
	std::vector<ChannelRecord> pieceRecords;
	for (size_t at = 0; at < stream.size(); at += piece) {
		pieces.feed(stream.subspan(at, std::min(piece, stream.size() - at)));
		TakeAll(pieces, pieceRecords);
	}

	Check(wholeRecords.size() == pieceRecords.size());
	for (size_t i = 0; i < wholeRecords.size(); i++) {
		Check(wholeRecords[i].type == pieceRecords[i].type);
		Check(wholeRecords[i].payload == pieceRecords[i].payload);
	}
	Check(whole.strayBytes() == pieces.strayBytes());
	Check(whole.resynchronisations() == pieces.resynchronisations());
	Check(whole.bufferedBytes() == pieces.bufferedBytes());
	return 0;
}
