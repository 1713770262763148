#pragma once

#include "velnor/communication/message/message.h"

#include <array>
#include <cstdint>

namespace velnor {

// One K-line message: three header bytes, then the message bytes in `data`.
class ISO9141Message : public Frame {
public:
	std::array<uint8_t, 3> header{};
	// On transmit each sends a request without header and data, flagged in
	// the length byte; on receive only A is set, from the record.
	bool controlFlagA = false;
	bool controlFlagB = false;
	bool recordByte1Bit0 = false;
	bool recordByte1Bit1 = false;
	bool recordByte1Bit2 = false;
	bool recordByte1Bit3 = false;
};

} // namespace velnor
