#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <span>

namespace velnor {

// The device's answer to the settings read. When the reply carries the
// settings image (result codes 0 and 7), `data` is exactly that image;
// otherwise it is the whole reply.
class ReadSettingsMessage : public RawMessage {
public:
	ReadSettingsMessage();

	uint8_t resultCode = 0;

	// Null for an empty payload, and for an image reply too short to hold the
	// image's own length field.
	static std::shared_ptr<ReadSettingsMessage> DecodeToMessage(std::span<const uint8_t> payload);
};

} // namespace velnor
