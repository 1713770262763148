// Feeds arbitrary device bytes through the packetizer into the decoder, the
// way the communication read thread does, with the checksum tested or
// skipped. The first input byte chooses the mode, the tick length and how the
// stream is cut into transport reads.
#include "fuzz/fuzzcheck.h"
#include "velnor/communication/decoder.h"
#include "velnor/communication/message/message.h"
#include "velnor/communication/packet.h"
#include "velnor/communication/packetizer.h"
#include "velnor/communication/ringbuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using fuzz::Check;

// Every packet is copied into a vector of exactly its size, so that a read past
// the payload lands outside the allocation, where ASan sees it.
void DecodeAll(velnor::Packetizer& packetizer, velnor::Decoder& decoder) {
	for (const auto& framed : packetizer.output()) {
		auto packet = std::make_shared<velnor::Packet>();
		packet->network = framed->network;
		packet->data = std::vector<uint8_t>(framed->data.begin(), framed->data.end());
		std::shared_ptr<velnor::Message> message;
		if (decoder.decode(message, packet))
			Check(message != nullptr);
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	if (size < 1)
		return 0;
	const uint8_t mode = data[0];
	data++;
	size--;

	const velnor::EventReporter ignore = [](velnor::APIEvent::Type, velnor::APIEvent::Severity) {};
	velnor::Packetizer packetizer(ignore);
	packetizer.skipChecksum = (mode & 0x01) != 0;
	velnor::Decoder decoder(ignore);
	decoder.timestampMultiplier = (mode & 0x02) ? 10 : 25;
	// 0: one read for the whole stream; otherwise reads of 1 to 63 bytes.
	const size_t chunk = (mode >> 2) == 0 ? std::max<size_t>(size, 1) : (mode >> 2);

	// Room for the largest disk-data packet still waiting for its last byte.
	velnor::RingBuffer ring(1 << 17);
	for (size_t offset = 0; offset < size; offset += chunk) {
		const size_t count = std::min(chunk, size - offset);
		if (!ring.write(data + offset, count))
			break;
		if (packetizer.input(ring))
			DecodeAll(packetizer, decoder);
	}
	return 0;
}
