#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/canmessage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velnor {

// The smallest DLC whose CAN FD length holds `length` bytes; empty when no
// DLC does (more than 8 bytes without FD, more than 64 with it).
std::optional<uint8_t> CAN_LengthToDLC(size_t length, bool fd);

class HardwareCANPacket {
public:
	// A CANMessage or, for a controller status record, a CANErrorMessage;
	// null for a record too short for the bytes it declares. The record's
	// buffer becomes the frame's data, so a caller done with it moves it in.
	static std::shared_ptr<Message> DecodeToMessage(std::vector<uint8_t> bytes);
	// Appends the transmit record of `message` to `out`.
	static bool EncodeFromMessage(const CANMessage& message, std::vector<uint8_t>& out, const EventReporter& report);
};

} // namespace velnor
