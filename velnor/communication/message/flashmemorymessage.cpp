/*
 * Decodes a flash block, a two-byte little-endian location followed by the block's contents, into
 * a raw message on the memory-read network.
 */
#include "velnor/communication/message/flashmemorymessage.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

constexpr size_t LocationSize = sizeof(uint16_t);
constexpr size_t BlockSize = 512;

} // namespace

FlashMemoryMessage::FlashMemoryMessage() : RawMessage(Type::RawMessage) {
	network = Network(Network::NetID::VASK_INT_MEMORYREAD, false);
}

std::shared_ptr<FlashMemoryMessage> FlashMemoryMessage::DecodeToMessage(std::span<const uint8_t> payload) {
	// A longer payload is refused as well as a shorter one, so a decoded message holds exactly 512
	// data bytes.
	if (payload.size() != LocationSize + BlockSize)
		return nullptr;
	auto message = std::make_shared<FlashMemoryMessage>();
	message->location = littleendian::Read<uint16_t>(payload, 0);
	message->data.assign(payload.begin() + LocationSize, payload.end());
	return message;
}

} // namespace velnor
