/*
 * Decodes a file chunk, a 16-byte little-endian header followed by the chunk's bytes, into a
 * frame. The same test that tells chunks from other payloads also opens the decoding, so the
 * header reads cannot run past the end.
 */
#include "velnor/communication/message/extendeddatamessage.h"

#include "velnor/communication/message/littleendian.h"

#include <algorithm>

namespace velnor {

namespace {

constexpr size_t HeaderSize = sizeof(ExtendedDataMessage::ExtendedDataHeader);

} // namespace

ExtendedDataMessage::ExtendedDataMessage() {
	// The internal network's plain reading: its id also lies in the VNET range.
	network = Network(Network::NetID::EXTENDED_DATA, false);
}

bool ExtendedDataMessage::IsFileChunk(std::span<const uint8_t> payload) {
	return payload.size() >= HeaderSize && littleendian::Read<uint32_t>(payload, 0) == FileChunkKind;
}

std::shared_ptr<ExtendedDataMessage> ExtendedDataMessage::DecodeToMessage(std::span<const uint8_t> payload) {
	if (!IsFileChunk(payload))
		return nullptr;
	ExtendedDataHeader header;
	header.kind = littleendian::Read<uint32_t>(payload, 0);
	header.fileIndex = littleendian::Read<uint32_t>(payload, 4);
	header.offset = littleendian::Read<uint32_t>(payload, 8);
	header.length = littleendian::Read<uint32_t>(payload, 12);
	// A header length of 5000 requires and copies only 2048 bytes, but the stored header still
	// says 5000.
	const size_t chunkSize = std::min<size_t>(header.length, MaxChunkSize);
	// IsFileChunk has already ensured HeaderSize bytes, so the subtraction cannot wrap around.
	if (payload.size() - HeaderSize < chunkSize)
		return nullptr;
	auto message = std::make_shared<ExtendedDataMessage>();
	message->header = header;
	message->data.assign(payload.begin() + HeaderSize, payload.begin() + HeaderSize + chunkSize);
	return message;
}

} // namespace velnor
