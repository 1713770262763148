/*
 * Decodes several kinds of extended reply into one message type, choosing the form by the id in
 * the first two bytes. A generic return names the command it answers and brings a return code,
 * while the other forms are filed under their own id.
 */
#include "velnor/communication/message/extendedresponsepacket.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

// Extended command ids whose replies become this message.
constexpr uint16_t GenericReturn = 0x00;
constexpr uint16_t GetDiskDetails = 0x10;
constexpr uint16_t DiskFormatProgress = 0x13;
constexpr uint16_t Reply1B = 0x1B;

constexpr size_t HeaderSize = 4;
constexpr size_t AnsweredCommandOffset = 4;
constexpr size_t ReturnCodeOffset = 6;
// This comes to 6 + 4 = 10 bytes, enough for both the answered command and its code.
constexpr size_t GenericReturnSize = ReturnCodeOffset + sizeof(int32_t);
// Reply 0x1B carries no code of its own; it always means this.
constexpr int32_t Reply1BReturnCode = -4;

} // namespace

std::shared_ptr<ExtendedResponseMessage> ExtendedResponsePacket::DecodeToMessage(std::span<const uint8_t> payload) {
	if (payload.size() < HeaderSize)
		return nullptr;
	const auto id = littleendian::Read<uint16_t>(payload, 0);
	auto message = std::make_shared<ExtendedResponseMessage>();
	switch (id) {
		case GenericReturn:
			if (payload.size() < GenericReturnSize)
				return nullptr;
			message->command =
			    static_cast<ExtendedCommand>(littleendian::Read<uint16_t>(payload, AnsweredCommandOffset));
			// The code is read unsigned and then made signed, so the bytes FC FF FF FF give -4.
			message->returnCode = static_cast<int32_t>(littleendian::Read<uint32_t>(payload, ReturnCodeOffset));
			message->data.assign(payload.begin(), payload.end());
			return message;
		case GetDiskDetails:
		case DiskFormatProgress:
			message->command = static_cast<ExtendedCommand>(id);
			// Only these two forms drop the header from data; the others keep the whole reply. A
			// reply of just the header gives empty data, and returnCode stays 0.
			message->data.assign(payload.begin() + HeaderSize, payload.end());
			return message;
		case Reply1B:
			message->command = static_cast<ExtendedCommand>(id);
			message->returnCode = Reply1BReturnCode;
			message->data.assign(payload.begin(), payload.end());
			return message;
		default:
			return nullptr;
	}
}

} // namespace velnor
