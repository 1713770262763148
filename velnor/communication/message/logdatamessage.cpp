/*
 * Turns the payload of a log packet into wide text, reading each pair of bytes as one
 * little-endian unit: 41 00 becomes 0x0041, the letter A. An empty payload gives a message with
 * empty text.
 */
#include "velnor/communication/message/logdatamessage.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor {

LogDataMessage::LogDataMessage() : RawMessage(Type::LogData) {
	network = Network(Network::NetID::DATA_TO_HOST, false);
}

std::shared_ptr<LogDataMessage> LogDataMessage::DecodeToMessage(std::span<const uint8_t> payload) {
	if (payload.size() % 2 != 0)
		return nullptr;
	auto message = std::make_shared<LogDataMessage>();
	message->text.reserve(payload.size() / 2);
	for (size_t offset = 0; offset < payload.size(); offset += 2)
		message->text.push_back(static_cast<wchar_t>(littleendian::Read<uint16_t>(payload, offset)));
	return message;
}

} // namespace velnor
