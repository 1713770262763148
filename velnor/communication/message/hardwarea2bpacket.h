#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/a2bmessage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

class HardwareA2BPacket {
public:
	// Null unless at least one A2B byte follows the 28-byte header.
	static std::shared_ptr<A2BMessage> DecodeToMessage(const std::vector<uint8_t>& bytes);
	// Makes `out` exactly the transmit record, whatever it held before.
	static bool EncodeFromMessage(const A2BMessage& message, std::vector<uint8_t>& out, const EventReporter& report);
};

} // namespace velnor
