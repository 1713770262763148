#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <vector>

namespace velnor {

// One SPI record; the transfer travels in `payload`, `data` stays empty.
class SPIMessage : public Frame {
public:
	uint8_t recordByte28 = 0;
	uint16_t recordWord29 = 0;
	uint8_t recordByte31 = 0;
	// Received only; the transmit record has no room for it.
	uint16_t recordWord14 = 0;
	std::vector<uint32_t> payload;
};

} // namespace velnor
