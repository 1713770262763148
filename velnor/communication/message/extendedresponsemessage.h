#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <vector>

namespace velnor {

// The device's 16-bit extended commands; the value list lives with the encoder.
enum class ExtendedCommand : uint16_t;

// The device's reply to an extended command.
class ExtendedResponseMessage : public Message {
public:
	ExtendedResponseMessage() : Message(Type::ExtendedResponse) {}

	// The command the reply answers.
	ExtendedCommand command{};
	// 0 for replies that carry data.
	int32_t returnCode = 0;
	std::vector<uint8_t> data;
};

} // namespace velnor
