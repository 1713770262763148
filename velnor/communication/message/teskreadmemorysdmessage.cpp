/*
 * Builds SD-card read messages from two payload forms: one with a 4-byte location in front of a
 * 512-byte block, and one that is data alone. Both go through the constructor, which sets the
 * network.
 */
#include "velnor/communication/message/teskreadmemorysdmessage.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

constexpr size_t LocationSize = sizeof(uint32_t);
constexpr size_t BlockSize = 512;

} // namespace

TeskReadMemorySDMessage::TeskReadMemorySDMessage() : RawMessage(Type::RawMessage) {
	network = Network(Network::NetID::TESK_MEMORY_SD_READ, false);
}

std::shared_ptr<TeskReadMemorySDMessage> TeskReadMemorySDMessage::DecodeToMessage(std::span<const uint8_t> payload) {
	if (payload.size() != LocationSize + BlockSize)
		return nullptr;
	auto message = std::make_shared<TeskReadMemorySDMessage>();
	message->location = littleendian::Read<uint32_t>(payload, 0);
	message->data.assign(payload.begin() + LocationSize, payload.end());
	return message;
}

// Takes over the caller's buffer instead of copying it; any length is accepted and location stays
// 0.
std::shared_ptr<TeskReadMemorySDMessage> TeskReadMemorySDMessage::FromChannelRecord(std::vector<uint8_t>&& payload) {
	auto message = std::make_shared<TeskReadMemorySDMessage>();
	message->data = std::move(payload);
	return message;
}

} // namespace velnor
