#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace velnor {

// The device's status report, sent on request and on its own. The device
// keeps the latest one; going online watches byte4Bit1, going offline byte4Bit2.
class ResetStatusMessage : public Message {
public:
	ResetStatusMessage() : Message(Type::ResetStatus) {}

	// The device sends these in units of 25; scaled, they need more than 16 bits.
	uint32_t value0 = 0;
	uint32_t value2 = 0;
	bool byte4Bit0 = false;
	bool byte4Bit1 = false;
	bool byte4Bit2 = false;
	bool byte4Bit3 = false;
	bool byte4Bit4 = false;
	bool byte4Bit5 = false;
	bool byte4Bit6 = false;
	bool byte4Bit7 = false;
	bool byte5Bit1 = false;
	bool byte5Bit2 = false;
	bool byte5Bit3 = false;
	bool byte5Bit4 = false;
	bool byte5Bit5 = false;
	// Only in the longer report of newer firmware.
	std::optional<uint16_t> value22;
	std::optional<uint16_t> value24;

	// Null for a payload under 22 bytes.
	static std::shared_ptr<ResetStatusMessage> DecodeToMessage(std::span<const uint8_t> payload);
};

} // namespace velnor
