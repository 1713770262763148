#include "velnor/communication/message/clientidmessage.h"

#include "velnor/communication/message/varint.h"
#include "velnor/protocols/commands/generic/v1/client_id.pb.h"
#include "velnor/protocols/common/v1/proto_header.pb.h"

#include <limits>

namespace velnor {

namespace {

bool Parse(google::protobuf::MessageLite& message, std::span<const uint8_t> bytes) {
	// The parser takes an int size; a varint may announce more than that.
	if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
		return false;
	return message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

} // namespace

std::shared_ptr<ClientIdMessage> ClientIdMessage::DecodeToMessage(std::span<const uint8_t> reply) {
	size_t offset = 0;
	const auto headerBytes = Varint::ReadDelimited(reply, offset);
	if (!headerBytes)
		return nullptr;
	// The header chose this decoder; it only has to be well formed here.
	common::v1::ProtoHeader header;
	if (!Parse(header, *headerBytes))
		return nullptr;
	const auto bodyBytes = Varint::ReadDelimited(reply, offset);
	if (!bodyBytes)
		return nullptr;
	commands::generic::v1::ClientId body;
	if (!Parse(body, *bodyBytes))
		return nullptr;
	auto message = std::make_shared<ClientIdMessage>();
	if (body.has_client_id())
		message->clientId = body.client_id();
	return message;
}

} // namespace velnor
