#include "velnor/communication/message/extendedresponsepacket.h"

#include "velnor/communication/message/command.h"
#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

constexpr size_t HeaderSize = 4;
constexpr size_t AnsweredCommandOffset = 4;
constexpr size_t ReturnCodeOffset = 6;
constexpr size_t GenericReturnSize = ReturnCodeOffset + sizeof(int32_t);
// Reply 0x1B carries no code of its own; it always means this.
constexpr int32_t Reply1BReturnCode = -4;

} // namespace

std::shared_ptr<ExtendedResponseMessage> ExtendedResponsePacket::DecodeToMessage(std::span<const uint8_t> payload) {
	if (payload.size() < HeaderSize)
		return nullptr;
	const auto id = static_cast<ExtendedCommand>(littleendian::Read<uint16_t>(payload, 0));
	auto message = std::make_shared<ExtendedResponseMessage>();
	switch (id) {
		case ExtendedCommand::GenericReturn:
			if (payload.size() < GenericReturnSize)
				return nullptr;
			message->command =
			    static_cast<ExtendedCommand>(littleendian::Read<uint16_t>(payload, AnsweredCommandOffset));
			message->returnCode = static_cast<int32_t>(littleendian::Read<uint32_t>(payload, ReturnCodeOffset));
			message->data.assign(payload.begin(), payload.end());
			return message;
		case ExtendedCommand::GetDiskDetails:
		case ExtendedCommand::DiskFormatProgress:
			message->command = id;
			message->data.assign(payload.begin() + HeaderSize, payload.end());
			return message;
		case ExtendedCommand::Reply1B:
			message->command = id;
			message->returnCode = Reply1BReturnCode;
			message->data.assign(payload.begin(), payload.end());
			return message;
		default:
			return nullptr;
	}
}

} // namespace velnor
