#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <span>

namespace velnor {

// One chunk of a binary file read from the device. It is a frame so that
// every frame callback sees the file's chunks.
class ExtendedDataMessage : public Frame {
public:
	struct ExtendedDataHeader {
		uint32_t kind = 0;
		uint32_t fileIndex = 0;
		uint32_t offset = 0;
		uint32_t length = 0;
	};
	static_assert(sizeof(ExtendedDataHeader) == 16);

	// The kind of every file-chunk reply; other replies on the network stay raw.
	static constexpr uint32_t FileChunkKind = 13;
	// A chunk never carries more than this, whatever its length field says.
	static constexpr size_t MaxChunkSize = 2048;

	ExtendedDataMessage();

	ExtendedDataHeader header;

	// Whether the payload starts with a file-chunk header.
	static bool IsFileChunk(std::span<const uint8_t> payload);
	// Null when the payload is no file chunk, or holds fewer bytes than its
	// header announces (a truncated chunk must not pass as a whole one).
	static std::shared_ptr<ExtendedDataMessage> DecodeToMessage(std::span<const uint8_t> payload);
};

} // namespace velnor
