#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

// The transmit record a device that shares its networks between clients
// takes inside ExtendedCommand::TransmitMessage: a header naming the client
// and the network, then a body laid out like the start of a receive record.
class TransmitMessage {
public:
	// One record for a CAN, CAN FD, LIN or Ethernet frame; empty, with an
	// Error event, for a frame it cannot carry. The frame is left as it is.
	static std::vector<uint8_t> EncodeFromMessage(const std::shared_ptr<Frame>& frame, uint32_t clientId,
	                                              const EventReporter& report);
};

} // namespace velnor
