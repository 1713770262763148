#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>

namespace velnor {

class CANMessage : public Frame {
public:
	uint32_t arbitrationId = 0;
	// As sent on the wire (0..15); 0 on transmit derives it from the data length.
	uint8_t wireDlc = 0;
	bool remote = false;
	bool extended = false;
	bool canFd = false;
	bool bitRateSwitch = false;
	bool errorStateIndicator = false;
	// Receive header byte 3 bits 5, 6 and 7.
	bool errorBit5 = false;
	bool errorBit6 = false;
	bool errorBit7 = false;
};

// The CAN controller's error state, reported instead of a frame.
class CANErrorMessage : public RawMessage {
public:
	CANErrorMessage() : RawMessage(Message::Type::CANError) {}

	uint8_t errorCountA = 0;
	uint8_t errorCountB = 0;
	bool errorFlagBit5 = false;
	bool errorFlagBit3 = false;
	bool errorFlagBit0 = false;
	uint8_t errorCodeA = 0;
	uint8_t errorCodeB = 0;
};

} // namespace velnor
