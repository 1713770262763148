#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/livedatamessage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

class HardwareLiveDataPacket {
public:
	// The whole request, command long form included, for the packetizer to
	// wrap. A subscribe or set-value message without a handle gets a new one,
	// stored in the message.
	static bool EncodeFromMessage(LiveDataMessage& message, std::vector<uint8_t>& bytes, const EventReporter& report);
	// The extended reply from its command id on: a status or a value message;
	// empty, with an Error event, for a reply it cannot read.
	static std::shared_ptr<Message> DecodeToMessage(const std::vector<uint8_t>& bytes, const EventReporter& report);
};

} // namespace velnor
