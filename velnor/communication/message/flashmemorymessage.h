#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <span>

namespace velnor {

// One 512-byte block read from the device's flash.
class FlashMemoryMessage : public RawMessage {
public:
	FlashMemoryMessage();

	uint16_t location = 0;

	// Null unless the payload is exactly one block with its location (514 bytes).
	static std::shared_ptr<FlashMemoryMessage> DecodeToMessage(std::span<const uint8_t> payload);
};

} // namespace velnor
