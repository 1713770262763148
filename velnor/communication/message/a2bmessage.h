#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>

namespace velnor {

// One A2B record; the samples stay raw in `data`.
class A2BMessage : public Frame {
public:
	uint16_t recordWord4 = 0;
	uint8_t recordByte0 = 0;
	bool recordByte1Bit0 = false;
	bool recordByte2Bit0 = false;
	bool recordByte2Bit1 = false;
	bool recordByte2Bit2 = false;
	bool recordByte2Bit3 = false;
};

} // namespace velnor
