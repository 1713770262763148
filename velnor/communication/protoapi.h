#pragma once

#include "velnor/protocols/commands/generic/v1/client_id.pb.h"
#include "velnor/protocols/commands/network/v1/mutex.pb.h"
#include "velnor/protocols/common/v1/proto_header.pb.h"

#include <cstdint>
#include <google/protobuf/message_lite.h>
#include <optional>
#include <span>
#include <vector>

// Protobuf requests and replies travel as [varint length][ProtoHeader]
// [varint length][body] inside the ProtobufAPI extended command.
namespace velnor::protoapi {

enum class Command : uint8_t {
	Get = common::v1::PROTO_API_CMD_GET,
	Put = common::v1::PROTO_API_CMD_PUT,
};

// The header's proto id for each request type; other types are not requests.
template <typename T>
struct ProtoIdOf;
template <>
struct ProtoIdOf<commands::generic::v1::ClientId> {
	static constexpr common::v1::ProtoId value = common::v1::PROTO_ID_GET_CLIENT_ID;
};
template <>
struct ProtoIdOf<commands::network::v1::NetworkMutex> {
	static constexpr common::v1::ProtoId value = common::v1::PROTO_ID_NETWORK_MUTEX;
};

std::vector<uint8_t> packPayload(common::v1::ProtoId protoId, Command command,
                                 const google::protobuf::MessageLite& message);

// The arguments of the ProtobufAPI extended command for a request. An empty
// message leaves out its length as well, so the payload is the header alone.
template <typename T>
std::vector<uint8_t> getPayload(Command command, const T& message) {
	return packPayload(ProtoIdOf<T>::value, command, message);
}

// The header at the front of a reply, for choosing the reply's decoder.
std::optional<common::v1::ProtoHeader> parseHeader(std::span<const uint8_t> bytes);

// Parses both parts of a reply. False when a length prefix is missing or runs
// past the bytes, or when either part does not parse.
bool parseReply(std::span<const uint8_t> bytes, common::v1::ProtoHeader& header, google::protobuf::MessageLite& body);

} // namespace velnor::protoapi
