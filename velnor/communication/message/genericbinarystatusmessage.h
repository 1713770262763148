#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velnor {

// The device's answer about one stored binary file.
class GenericBinaryStatusMessage : public Message {
public:
	GenericBinaryStatusMessage() : Message(Type::GenericBinaryStatus) {}

	uint64_t binarySize = 0;
	uint32_t replyWord12 = 0;
};

class GenericBinaryStatusPacket {
public:
	// Takes the whole extended reply. Null when it ends before the fields
	// (16 bytes or more are needed).
	static std::shared_ptr<GenericBinaryStatusMessage> DecodeToMessage(std::span<const uint8_t> payload);
	// The 16-byte argument block that asks for the status of one binary file.
	static std::vector<uint8_t> EncodeArguments(uint16_t binaryIndex);
};

} // namespace velnor
