#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <vector>

namespace velnor {

// One I2C transfer; `data` stays empty, the bytes travel in `controlBytes`
// and `dataBytes`.
class I2CMessage : public Frame {
public:
	enum class Direction : uint8_t {
		Write = 0,
		Read = 1,
	};

	bool isTenBitAddress = false;
	bool recordByte2Bit0 = false;
	bool recordByte4Bit4 = false;
	bool recordByte4Bit3 = false;
	bool recordByte4Bit2 = false;
	bool recordByte4Bit1 = false;
	bool recordByte4Bit0 = false;
	uint16_t recordWord14 = 0;
	uint16_t address = 0; // 10 bits used
	Direction direction = Direction::Write;
	uint8_t recordByte1Bit3 = 0; // received only
	std::vector<uint8_t> controlBytes;
	std::vector<uint8_t> dataBytes; // at most 1024
};

} // namespace velnor
