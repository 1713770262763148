// Feeds arbitrary bytes through the packetizer in arbitrary chunk splits.
//
// Input: byte 0 holds the options (bit 0: no checksum test, bit 1: the ring
// gets holes between some chunks), byte 1 moves the ring's start so that the
// stream crosses the wrap of the storage, byte 2 seeds the chunk sizes; the
// rest is the byte stream. Without holes, the split feed must frame exactly
// what the whole stream frames in one go.

#include "fuzz/fuzzcheck.h"
#include "velnor/communication/packetizer.h"
#include "velnor/communication/ringbuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Result {
	std::vector<std::pair<uint16_t, std::vector<uint8_t>>> packets;
	size_t checksumErrors = 0;
	bool operator==(const Result&) const = default;
};

// Large enough that no chunk is ever refused: the longest packet is a
// disk-data packet of 65535 + 8 bytes.
constexpr size_t RingSize = 0x20000;

class Feed {
public:
	Feed(bool skipChecksum, size_t startOffset)
	    : packetizer([this](velnor::APIEvent::Type, velnor::APIEvent::Severity) { ++result.checksumErrors; }) {
		packetizer.skipChecksum = skipChecksum;
		const std::vector<uint8_t> filler(startOffset);
		ring.write(filler);
		ring.pop(filler.size());
	}

	void push(const uint8_t* data, size_t size, bool holeBefore) {
		if (holeBefore)
			ring.markHole();
		fuzz::Check(ring.write(data, size));
		packetizer.input(ring);
		for (const auto& packet : packetizer.output()) {
			fuzz::Check(packet->data.size() <= 0xFFFF);
			result.packets.emplace_back(uint16_t(packet->network.getNetID()), packet->data);
		}
	}

	Result result;

private:
	velnor::RingBuffer ring{RingSize};
	velnor::Packetizer packetizer;
};

size_t NextChunk(uint32_t& state) {
	state = state * 1103515245 + 12345;
	const uint32_t r = state >> 8;
	static constexpr size_t fixed[] = {1, 2, 7, 64, 4096};
	return r % 2 ? fixed[(r >> 1) % 5] : 1 + (r >> 4) % 300;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	if (size < 3)
		return 0;
	const bool skipChecksum = data[0] & 1;
	const bool holes = data[0] & 2;
	const size_t startOffset = size_t(data[1]) * 512;
	uint32_t state = data[2];
	const uint8_t* stream = data + 3;
	const size_t length = size - 3;

	Feed split(skipChecksum, startOffset);
	for (size_t at = 0; at < length;) {
		const size_t n = std::min(NextChunk(state), length - at);
		split.push(stream + at, n, holes && at != 0 && (state >> 20) % 3 == 0);
		at += n;
	}
	if (holes)
		return 0;

	Feed whole(skipChecksum, 0);
	whole.push(stream, length, false);
	fuzz::Check(whole.result == split.result);
	return 0;
}
