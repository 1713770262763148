#pragma once

#include <cstdint>

namespace velnor::FlexRay::Cluster {

// The parameters every node of a FlexRay cluster shares.
struct Configuration {
	uint32_t baudRatePrescaler = 0;
	uint32_t strobePointPosition = 0;
	uint8_t actionPointOffset = 0;
	uint8_t casRxLowMax = 0;
	uint8_t coldStartAttempts = 0;
	uint8_t dynamicSlotIdlePhase = 0;
	uint8_t listenNoise = 0;
	uint16_t macroPerCycle = 0;
	uint8_t maxWithoutClockCorrectionFatal = 0;
	uint8_t maxWithoutClockCorrectionPassive = 0;
	uint8_t minislotActionPointOffset = 0;
	uint8_t minislot = 0;
	uint16_t networkIdleTime = 0;
	uint8_t networkManagementVectorLength = 0;
	uint16_t numberOfMinislots = 0;
	uint16_t numberOfStaticSlots = 0;
	uint16_t offsetCorrectionStart = 0;
	// In two-byte words, as the controller counts it; the key slot buffers
	// carry this many words, twice as many bytes.
	uint8_t payloadLengthStatic = 0;
	uint16_t staticSlot = 0;
	uint8_t syncNodeMax = 0;
	uint8_t tssTransmitter = 0;
	uint8_t wakeupSymbolRxIdle = 0;
	uint8_t wakeupSymbolRxLow = 0;
	uint16_t wakeupSymbolRxWindow = 0;
	uint8_t wakeupSymbolTxLow = 0;
	uint8_t wakeupSymbolTxIdle = 0;
};

} // namespace velnor::FlexRay::Cluster
