#pragma once

#include <cstdint>

namespace velnor::FlexRay {

// One transmit message buffer of a controller.
struct MessageBuffer {
	// Dynamic-segment buffers are placed after every static one.
	bool isDynamic = false;
	bool isSync = false;
	bool isStartup = false;
	bool hasPayloadPreamble = false;
	// Buffers without it are neither configured nor used.
	bool isTransmit = false;
	// 0 asks the configuration to assign one.
	uint16_t frameId = 0;
	bool channelA = false;
	bool channelB = false;
	// Bytes.
	uint8_t payloadLength = 0;
	uint8_t baseCycle = 0;
	// 1, 2, 4, 8, 16, 32 or 64.
	uint8_t cycleRepetition = 0;
	// False sends once per load (single-shot).
	bool continuousMode = false;
	// Written by the configuration: the data section start in 32-bit words
	// and the buffer's number in the controller.
	uint16_t dataPointer = 0;
	uint16_t index = 0;
};

} // namespace velnor::FlexRay
