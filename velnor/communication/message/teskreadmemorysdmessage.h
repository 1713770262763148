#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velnor {

// Data read from the device's SD card.
class TeskReadMemorySDMessage : public RawMessage {
public:
	TeskReadMemorySDMessage();

	uint32_t location = 0;

	// Null unless the payload is exactly one block with its location (516 bytes).
	static std::shared_ptr<TeskReadMemorySDMessage> DecodeToMessage(std::span<const uint8_t> payload);
	// The multi-channel devices send SD data as a record of its own, without a
	// location: the whole record payload is the data.
	static std::shared_ptr<TeskReadMemorySDMessage> FromChannelRecord(std::vector<uint8_t>&& payload);
};

} // namespace velnor
