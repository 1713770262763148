#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/flexraymessage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

class HardwareFlexRayPacket {
public:
	// Null for a record that holds no frame or symbol, or that is shorter
	// than the bytes it declares.
	static std::shared_ptr<FlexRayMessage> DecodeToMessage(const std::vector<uint8_t>& bytes);
	// FlexRay frames go out through the device's FlexRay controllers, never as
	// a record of their own: this always refuses, without an event.
	static bool EncodeFromMessage(const FlexRayMessage& message, std::vector<uint8_t>& out,
	                              const EventReporter& report);
};

} // namespace velnor
