#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <span>

namespace velnor {

// A one-byte command on the MAIN51 network: a reply from the device, or a
// command the encoder sends. `data` holds the bytes after the command byte.
class Main51Message : public RawMessage {
public:
	Main51Message();

	uint8_t command = 0;
	// Send in the short form; false in every decoded reply.
	bool shortForm = false;

	// Payload byte 0 is the command; null for an empty payload.
	static std::shared_ptr<Main51Message> DecodeToMessage(std::span<const uint8_t> payload);
};

} // namespace velnor
