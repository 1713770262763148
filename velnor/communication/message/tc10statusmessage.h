#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <span>

namespace velnor {

// The TC10 wake and sleep state the device reports.
class TC10StatusMessage : public Message {
public:
	TC10StatusMessage() : Message(Type::TC10Status) {}

	uint8_t replyByte4 = 0;
	uint8_t replyByte5 = 0;

	// Takes the whole extended reply. Null unless it is the TC10 status reply
	// and holds both state bytes.
	static std::shared_ptr<TC10StatusMessage> DecodeToMessage(std::span<const uint8_t> payload);
};

} // namespace velnor
