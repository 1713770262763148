#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>

namespace velnor {

// One PHY register access; the register value travels in `data`, up to 2
// bytes, low byte first.
class MDIOMessage : public Frame {
public:
	enum class Direction : uint8_t {
		Write = 0,
		Read = 1,
	};
	// The start codes of IEEE 802.3: 00 for Clause 45, 01 for Clause 22.
	enum class Clause : uint8_t {
		Clause45 = 0,
		Clause22 = 1,
	};

	bool recordByte1Bit2 = false;
	bool recordByte2Bit1 = false;
	bool recordByte2Bit0 = false;
	bool recordByte2Bit2 = false;
	bool recordByte2Bit3 = false;
	bool recordByte2Bit4 = false;
	bool recordByte2Bit5 = false;
	bool recordByte2Bit6 = false;
	uint8_t phyAddress = 0;  // 5 bits
	uint8_t devAddress = 0;  // 5 bits; Clause 45 only
	uint16_t regAddress = 0; // 5 bits in Clause 22, 16 in Clause 45
	Direction direction = Direction::Write;
	Clause clause = Clause::Clause45;
};

} // namespace velnor
