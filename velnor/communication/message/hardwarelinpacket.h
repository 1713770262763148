#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/linmessage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

class HardwareLINPacket {
public:
	// Null for a record shorter than the receive header.
	static std::shared_ptr<LINMessage> DecodeToMessage(const std::vector<uint8_t>& bytes);
	// Appends the transmit record to `out`; stores the protected identifier
	// and, for a frame that carries data, the checksum in `message`.
	static bool EncodeFromMessage(LINMessage& message, std::vector<uint8_t>& out, const EventReporter& report);
};

} // namespace velnor
