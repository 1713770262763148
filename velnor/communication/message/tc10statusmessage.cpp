/*
 * Checks an extended reply's size, command id and announced body length in that order, then copies
 * bytes 4 and 5 unchanged into a new message.
 */
#include "velnor/communication/message/tc10statusmessage.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

constexpr uint16_t GetTC10Status = 0x3F;
constexpr size_t ReplySize = 6;
constexpr uint16_t MinimumBodyLength = 2;

} // namespace

std::shared_ptr<TC10StatusMessage> TC10StatusMessage::DecodeToMessage(std::span<const uint8_t> payload) {
	// Must come first: the reads below reach byte 5. Longer replies pass.
	if (payload.size() < ReplySize)
		return nullptr;
	if (littleendian::Read<uint16_t>(payload, 0) != GetTC10Status)
		return nullptr;
	if (littleendian::Read<uint16_t>(payload, 2) < MinimumBodyLength)
		return nullptr;
	auto message = std::make_shared<TC10StatusMessage>();
	message->replyByte4 = payload[4];
	message->replyByte5 = payload[5];
	return message;
}

} // namespace velnor
