#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>

namespace velnor {

// State of the device's logical disk; its size in bytes is
// replyWord2 × replyWord10.
class LogicalDiskInfoMessage : public Message {
public:
	LogicalDiskInfoMessage() : Message(Type::LogicalDiskInfo) {}

	bool connected = false;
	uint32_t replyWord2 = 0;
	uint32_t replyWord6 = 0;
	uint32_t replyWord10 = 0;
};

} // namespace velnor
