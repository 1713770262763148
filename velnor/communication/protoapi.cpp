/*
 * Turns a protobuf request into the byte payload to send and reads replies back. packPayload
 * measures header and body first, reserves room for both, then appends the parts through
 * WriteVarint and WriteMessage. parseHeader and parseReply go the other way with
 * ParseDelimitedPart, passing one offset along so that the body is looked for behind the header.
 */
#include "velnor/communication/protoapi.h"

#include "velnor/communication/message/protobufpart.h"
#include "velnor/communication/message/varint.h"

namespace velnor::protoapi {

namespace {

void WriteVarint(std::vector<uint8_t>& out, uint64_t value) {
	while (value >= 0x80) {
		// 300 goes out as AC 02: 300 | 0x80 is 0x1AC, the cast keeps 0xAC, and 300 >> 7 leaves 2,
		// which ends the loop.
		out.push_back(static_cast<uint8_t>(value | 0x80));
		value >>= 7;
	}
	out.push_back(static_cast<uint8_t>(value));
}

void WriteMessage(std::vector<uint8_t>& out, const google::protobuf::MessageLite& message, size_t size) {
	const size_t start = out.size();
	out.resize(start + size);
	// The caller's ByteSizeLong has cached the sizes this relies on.
	message.SerializeWithCachedSizesToArray(out.data() + start);
}

} // namespace

std::vector<uint8_t> packPayload(common::v1::ProtoId protoId, Command command,
                                 const google::protobuf::MessageLite& message) {
	common::v1::ProtoHeader header;
	header.set_proto_id(protoId);
	header.set_version(1);
	header.set_api_command(static_cast<common::v1::ApiCommand>(command));
	header.set_auth_method(common::v1::PROTO_API_AUTH_NONE);

	const size_t headerSize = header.ByteSizeLong();
	// Besides giving the length prefix, this call caches the sizes WriteMessage needs, so the
	// message must not change until it is written.
	const size_t messageSize = message.ByteSizeLong();

	std::vector<uint8_t> payload;
	payload.reserve(headerSize + messageSize + 2 * Varint::MaxBytes);
	WriteVarint(payload, headerSize);
	WriteMessage(payload, header, headerSize);
	if (messageSize > 0) {
		WriteVarint(payload, messageSize);
		WriteMessage(payload, message, messageSize);
	}
	return payload;
}

std::optional<common::v1::ProtoHeader> parseHeader(std::span<const uint8_t> bytes) {
	common::v1::ProtoHeader header;
	size_t offset = 0;
	if (!ParseDelimitedPart(bytes, offset, header))
		return std::nullopt;
	return header;
}

bool parseReply(std::span<const uint8_t> bytes, common::v1::ProtoHeader& header, google::protobuf::MessageLite& body) {
	size_t offset = 0;
	return ParseDelimitedPart(bytes, offset, header) && ParseDelimitedPart(bytes, offset, body);
}

} // namespace velnor::protoapi
