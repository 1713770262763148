#include "velnor/communication/message/networkmutexmessage.h"

#include "velnor/communication/message/protobufpart.h"
#include "velnor/protocols/commands/network/v1/mutex.pb.h"
#include "velnor/protocols/common/v1/proto_header.pb.h"

#include <limits>

namespace velnor {

std::shared_ptr<NetworkMutexMessage> NetworkMutexMessage::DecodeToMessage(std::span<const uint8_t> reply) {
	size_t offset = 0;
	// The header chose this decoder; it only has to be well formed here.
	common::v1::ProtoHeader header;
	if (!ParseDelimitedPart(reply, offset, header))
		return nullptr;
	commands::network::v1::NetworkMutex body;
	if (!ParseDelimitedPart(reply, offset, body))
		return nullptr;

	auto message = std::make_shared<NetworkMutexMessage>();
	if (body.has_client_id())
		message->clientId = body.client_id();
	if (body.has_type())
		message->mutexType = static_cast<NetworkMutexType>(body.type());
	if (body.has_priority())
		message->priority = body.priority();
	if (body.has_ttl())
		message->ttl = body.ttl();
	if (body.has_event())
		message->event = static_cast<uint8_t>(body.event());
	for (const int id : body.network_ids()) {
		// Cut to 16 bits, a larger id would name another, valid network.
		if (id < 0 || id > std::numeric_limits<uint16_t>::max())
			continue;
		message->networks.insert(static_cast<Network::NetID>(id));
	}
	return message;
}

} // namespace velnor
