#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace velnor {

// The client id the device assigned to this host.
class ClientIdMessage : public Message {
public:
	ClientIdMessage() : Message(Type::ClientId) {}

	// Empty when the reply does not carry one.
	std::optional<uint32_t> clientId;

	// Takes the protobuf part of the reply, [varint length][header][varint
	// length][client id]. Null when a length runs past the bytes or either
	// part does not parse.
	static std::shared_ptr<ClientIdMessage> DecodeToMessage(std::span<const uint8_t> reply);
};

} // namespace velnor
