#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>

namespace velnor {

// Symbols are told apart by their length in 12.5 ns ticks.
enum class FlexRaySymbol : uint32_t {
	None = 0,
	CasMts = 1,  // shorter than 265 ticks
	Wakeup = 2,  // longer than 480 ticks
	Unknown = 3, // 265 to 480 ticks
};

enum class FlexRayCrcStatus : uint32_t {
	Ok = 0,
	Error = 1,
	NotAvailable = 2,
};

class FlexRayMessage : public Frame {
public:
	uint16_t slotId = 0;
	double tssLength = 0;   // seconds
	double frameLength = 0; // seconds; the symbol's length for a symbol
	FlexRaySymbol symbol = FlexRaySymbol::None;
	FlexRayCrcStatus headerCrcStatus = FlexRayCrcStatus::Ok;
	uint16_t headerCrc = 0;
	FlexRayCrcStatus crcStatus = FlexRayCrcStatus::Ok;
	uint32_t channel = 0; // 1 = channel A, 2 = channel B
	bool nullFrame = false;
	bool reservedBit = false;
	bool payloadPreamble = false;
	bool syncFrame = false;
	bool startupFrame = false;
	bool dynamicFrame = false;
	uint8_t cycle = 0;
	// Transmit only: the cycles the frame is sent in, which pick the
	// controller's message buffer together with the slot and the channels.
	uint8_t baseCycle = 0;
	uint8_t cycleRepetition = 0;
};

} // namespace velnor
