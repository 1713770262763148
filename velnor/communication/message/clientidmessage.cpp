#include "velnor/communication/message/clientidmessage.h"

#include "velnor/communication/message/protobufpart.h"
#include "velnor/protocols/commands/generic/v1/client_id.pb.h"
#include "velnor/protocols/common/v1/proto_header.pb.h"

namespace velnor {

std::shared_ptr<ClientIdMessage> ClientIdMessage::DecodeToMessage(std::span<const uint8_t> reply) {
	size_t offset = 0;
	// The header chose this decoder; it only has to be well formed here.
	common::v1::ProtoHeader header;
	if (!ParseDelimitedPart(reply, offset, header))
		return nullptr;
	commands::generic::v1::ClientId body;
	if (!ParseDelimitedPart(reply, offset, body))
		return nullptr;
	auto message = std::make_shared<ClientIdMessage>();
	if (body.has_client_id())
		message->clientId = body.client_id();
	return message;
}

} // namespace velnor
