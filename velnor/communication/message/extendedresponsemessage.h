#pragma once

#include "velnor/communication/message/command.h"
#include "velnor/communication/message/message.h"

#include <cstdint>
#include <vector>

namespace velnor {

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
