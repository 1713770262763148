#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/mdiomessage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

// MDIO records name their own network and carry an unscaled timestamp.
class HardwareMDIOPacket {
public:
	// Null unless the record is exactly the 28-byte header with nothing after it.
	static std::shared_ptr<MDIOMessage> DecodeToMessage(const std::vector<uint8_t>& bytes);
	// Appends the transmit record to `out`; refuses a value of more than 2 bytes.
	static bool EncodeFromMessage(const MDIOMessage& message, std::vector<uint8_t>& out, const EventReporter& report);
};

} // namespace velnor
