#pragma once

#include "velnor/communication/message/flexraycontrolmessage.h"
#include "velnor/communication/message/messagefilter.h"

#include <cstdint>
#include <memory>

namespace velnor::FlexRay {

// Lets through only the register values that one controller reports, so that
// a register read neither wakes for the bus traffic around it nor takes
// another controller's answer.
class RegisterReplyFilter : public MessageFilter {
public:
	explicit RegisterReplyFilter(uint8_t controller) : MessageFilter(Message::Type::FlexRayControl), controller(controller) {}

	bool match(const std::shared_ptr<Message>& message) const override {
		if (!MessageFilter::match(message))
			return false;
		const auto* reply = dynamic_cast<const FlexRayControlMessage*>(message.get());
		return reply && reply->decoded && reply->controller == controller && reply->opcode == Opcode::ReadCCRegs;
	}

private:
	uint8_t controller;
};

} // namespace velnor::FlexRay
