#pragma once

// Device bytes through the packetizer and the decoder, the way the
// communication read thread takes them, for the fuzzers of what comes after.
#include "velnor/api/event.h"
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

namespace fuzz {

// Decodes `data`, cut into transport reads as `mode` says, and hands `take`
// each message the decoder makes. Mode bit 0 skips the checksum, bit 1 picks
// the shorter tick, and the other bits the read size.
//
// Every packet is copied into a vector of exactly its size, so that a read
// past the payload lands outside the allocation, where ASan sees it.
template <typename TakeMessage>
void DecodeInReads(uint8_t mode, const uint8_t* data, size_t size, TakeMessage take) {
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
		if (!packetizer.input(ring))
			continue;
		for (const auto& framed : packetizer.output()) {
			auto packet = std::make_shared<velnor::Packet>();
			packet->network = framed->network;
			packet->data = std::vector<uint8_t>(framed->data.begin(), framed->data.end());
			std::shared_ptr<velnor::Message> message;
			if (decoder.decode(message, packet))
				take(message);
		}
	}
}

} // namespace fuzz
