/*
 * Reads a stored binary's size and one further word out of a reply, and builds the zero-filled
 * argument block that carries the binary's index at byte 12.
 */
#include "velnor/communication/message/genericbinarystatusmessage.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

constexpr size_t ReplySize = 16;
constexpr size_t ArgumentsSize = 16;
constexpr size_t IndexOffset = 12;

} // namespace

std::shared_ptr<GenericBinaryStatusMessage>
GenericBinaryStatusPacket::DecodeToMessage(std::span<const uint8_t> payload) {
	// The last field read ends at byte 16, so a longer reply passes and its extra bytes are
	// ignored.
	if (payload.size() < ReplySize)
		return nullptr;
	auto message = std::make_shared<GenericBinaryStatusMessage>();
	message->binarySize = littleendian::Read<uint64_t>(payload, 4);
	message->replyWord12 = littleendian::Read<uint32_t>(payload, 12);
	return message;
}

std::vector<uint8_t> GenericBinaryStatusPacket::EncodeArguments(uint16_t binaryIndex) {
	std::vector<uint8_t> arguments(ArgumentsSize, 0);
	littleendian::Write(arguments, IndexOffset, binaryIndex);
	return arguments;
}

} // namespace velnor
