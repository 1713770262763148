#pragma once

#include "velnor/communication/message/extendedresponsemessage.h"

#include <memory>
#include <span>

namespace velnor {

class ExtendedResponsePacket {
public:
	// Takes the whole extended reply, its [u16 id][u16 length] header
	// included. Null when the reply is not one of the forms that an extended
	// response carries (the generic return, disk details, format progress and
	// reply 0x1B); such a reply stays a raw message.
	static std::shared_ptr<ExtendedResponseMessage> DecodeToMessage(std::span<const uint8_t> payload);
};

} // namespace velnor
