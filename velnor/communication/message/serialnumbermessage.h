#pragma once

#include "velnor/communication/message/main51message.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace velnor {

// The device's answer to the serial-number request. Newer firmware appends the
// MAC address and the board serial; older replies end after the serial.
class SerialNumberMessage : public Main51Message {
public:
	SerialNumberMessage();

	std::string serial;
	std::array<uint8_t, 6> mac{};
	bool hasMac = false;
	std::array<uint8_t, 16> boardSerial{};
	bool hasBoardSerial = false;

	// Null when the payload is too short to hold the serial (9 bytes).
	static std::shared_ptr<SerialNumberMessage> DecodeToMessage(std::span<const uint8_t> payload);
};

} // namespace velnor
