#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace velnor {

// Log text the device sends once log data is enabled. `data` stays empty.
class LogDataMessage : public RawMessage {
public:
	LogDataMessage();

	// One wide character per 16-bit code unit as sent: surrogate pairs are not
	// combined and zero units stay in the text.
	std::wstring text;

	// Null for a payload of odd length.
	static std::shared_ptr<LogDataMessage> DecodeToMessage(std::span<const uint8_t> payload);
};

} // namespace velnor
