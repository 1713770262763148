/*
 * Splits a MAIN51 payload into its command byte and the rest; a payload of one byte gives a
 * command with empty data.
 */
#include "velnor/communication/message/main51message.h"

namespace velnor {

Main51Message::Main51Message() : RawMessage(Type::Main51) {
	network = Network(Network::NetID::MAIN51, false);
}

std::shared_ptr<Main51Message> Main51Message::DecodeToMessage(std::span<const uint8_t> payload) {
	if (payload.empty())
		return nullptr;
	auto message = std::make_shared<Main51Message>();
	message->command = payload[0];
	message->data.assign(payload.begin() + 1, payload.end());
	return message;
}

} // namespace velnor
