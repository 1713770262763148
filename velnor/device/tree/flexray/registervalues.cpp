/*
 * Turns a cluster and node configuration and a buffer plan into the raw values for the
 * controller's registers, without touching the hardware. The buffer headers draw on the CRC and
 * cycle filter calculations at the end, and take their data pointers from the layout computed for
 * the whole plan.
 */
#include "velnor/device/tree/flexray/registervalues.h"

namespace velnor::FlexRay {

namespace {

// `value`'s low `width` bits at bit `shift`.
constexpr uint32_t Field(uint32_t value, unsigned shift, unsigned width) {
	// Bits above the width are dropped silently: Field(0x25, 4, 4) keeps 5 and yields 0x50. The
	// width must stay below 32, since shifting a 32-bit value by 32 is undefined.
	return (value & ((1u << width) - 1u)) << shift;
}

constexpr uint32_t Flag(bool value, unsigned bit) {
	return value ? 1u << bit : 0u;
}

} // namespace

std::vector<RegisterWrite> ConfigurationRegisters(const Cluster::Configuration& cluster,
                                                  const Controller::Configuration& node, const BufferPlan& plan) {
	const size_t configured = plan.buffers.size();
	// The register takes the number of the last buffer, not the count: three buffers give 2. An
	// empty plan gives 0xFF.
	const uint32_t lastBuffer = configured == 0 ? 0xFF : static_cast<uint32_t>(configured - 1) & 0xFF;
	using enum ERAYRegister;
	// Several fields hold one less than the configured value, hence the `- 1u`: a listenNoise of 2
	// is stored as 1. GTUC4 derives the last macrotick before the network idle time the same way,
	// so 5000 macroticks with 100 idle give 4899. MRC's static count doubles as the number of the
	// first dynamic buffer, which relies on static buffers coming first in the plan.
	return {
	    {SUCC1, Flag(node.keySlotUsedForStartup, 8) | Flag(node.keySlotUsedForSync, 9) |
	                Field(cluster.coldStartAttempts, 11, 5) | Field(node.allowPassiveToActive, 16, 5) |
	                Flag(node.wakeupChannelB, 21) | Flag(node.keySlotOnlyEnabled, 22) |
	                Flag(node.allowHaltDueToClock, 23) | Flag(node.mtsOnA, 24) | Flag(node.mtsOnB, 25) |
	                Flag(node.channelA, 26) | Flag(node.channelB, 27)},
	    {SUCC2, Field(node.listenTimeout, 0, 21) | Field(cluster.listenNoise - 1u, 24, 4)},
	    {SUCC3, Field(cluster.maxWithoutClockCorrectionPassive, 0, 4) |
	                Field(cluster.maxWithoutClockCorrectionFatal, 4, 4)},
	    {NEMC, Field(cluster.networkManagementVectorLength, 0, 4)},
	    {PRTC1, Field(cluster.tssTransmitter, 0, 4) | Field(cluster.casRxLowMax, 4, 5) | Flag(true, 10) |
	                Field(cluster.strobePointPosition, 12, 2) | Field(cluster.baudRatePrescaler, 14, 2) |
	                Field(cluster.wakeupSymbolRxWindow, 16, 9) | Field(node.wakeupPattern, 26, 6)},
	    {PRTC2, Field(cluster.wakeupSymbolRxIdle, 0, 6) | Field(cluster.wakeupSymbolRxLow, 8, 6) |
	                Field(cluster.wakeupSymbolTxIdle, 16, 8) | Field(cluster.wakeupSymbolTxLow, 24, 6)},
	    {MHDC, Field(cluster.payloadLengthStatic, 0, 7) | Field(node.latestTx, 16, 13)},
	    {GTUC1, Field(node.microPerCycle, 0, 20)},
	    {GTUC2, Field(cluster.macroPerCycle, 0, 14) | Field(cluster.syncNodeMax, 16, 8)},
	    {GTUC3, Field(node.microInitialOffsetA, 0, 8) | Field(node.microInitialOffsetB, 8, 8) |
	                Field(node.macroInitialOffsetA, 16, 7) | Field(node.macroInitialOffsetB, 24, 7)},
	    {GTUC4, Field(uint32_t(cluster.macroPerCycle) - cluster.networkIdleTime - 1u, 0, 14) |
	                Field(cluster.offsetCorrectionStart - 1u, 16, 14)},
	    {GTUC5, Field(node.delayCompensationA, 0, 8) | Field(node.delayCompensationB, 8, 8) |
	                Field(node.clusterDriftDamping, 16, 5) | Field(node.decodingCorrection, 24, 8)},
	    {GTUC6, Field(node.acceptedStartupRange, 0, 11) | Field(node.rateCorrectionOut, 16, 11)},
	    {GTUC7, Field(cluster.staticSlot, 0, 10) | Field(cluster.numberOfStaticSlots, 16, 10)},
	    {GTUC8, Field(cluster.minislot, 0, 6) | Field(cluster.numberOfMinislots, 16, 13)},
	    {GTUC9, Field(cluster.actionPointOffset, 0, 6) | Field(cluster.minislotActionPointOffset, 8, 5) |
	                Field(cluster.dynamicSlotIdlePhase, 16, 2)},
	    {GTUC10, Field(node.offsetCorrectionOut, 0, 14) | Field(node.rateCorrectionOut, 16, 11)},
	    {GTUC11, Field(node.externOffsetCorrectionControl, 0, 2) | Field(node.externRateCorrectionControl, 8, 2) |
	                 Field(node.externOffsetCorrection, 16, 3) | Field(node.externRateCorrection, 24, 3)},
	    {MRC, Field(static_cast<uint32_t>(plan.staticCount), 0, 8) | Field(0x80, 8, 8) | Field(lastBuffer, 16, 8) |
	              Flag(node.twoKeySlotMode, 26)},
	};
}

HeaderRegisters BufferHeaderRegisters(const MessageBuffer& buffer, uint16_t dataPointer) {
	HeaderRegisters header;
	// Bit 28 selects single-shot sending, so it is the inverse of continuousMode.
	header.wrhs1 = Field(buffer.frameId, 0, 11) |
	               Field(Controller::CalculateCycleFilter(buffer.baseCycle, buffer.cycleRepetition), 16, 7) |
	               Flag(buffer.channelA, 24) | Flag(buffer.channelB, 25) | Flag(buffer.isTransmit, 26) |
	               Flag(buffer.hasPayloadPreamble, 27) | Flag(!buffer.continuousMode, 28);
	// The payload length is counted in 16-bit words, rounded up: 5 bytes become 3.
	header.wrhs2 = Field(Controller::CalculateHCRC(buffer), 0, 11) | Field((buffer.payloadLength + 1u) >> 1, 16, 16);
	header.wrhs3 = dataPointer;
	return header;
}

std::vector<uint16_t> DataPointers(const BufferPlan& plan) {
	std::vector<uint16_t> pointers;
	pointers.reserve(plan.buffers.size());
	// Four header words per buffer plus four more come before the first data section. With two
	// buffers of 5 and 8 bytes, the first starts at 4 * 2 + 4 = 12; its 5 bytes round up to 2
	// words, so the second starts at 14.
	auto next = static_cast<uint16_t>(4 * plan.buffers.size() + 4);
	for (const auto& buffer : plan.buffers) {
		pointers.push_back(next);
		next = static_cast<uint16_t>(next + (buffer->payloadLength + 3u) / 4u);
	}
	return pointers;
}

// Computes the FlexRay header CRC bit by bit, highest bit first. The sync and startup flags enter
// only here, so changing either one, the frame ID or the payload length calls for a new CRC.
uint16_t Controller::CalculateHCRC(const MessageBuffer& buffer) {
	constexpr uint16_t Polynomial = 0x385;
	constexpr uint16_t Initial = 0x01A;
	constexpr unsigned Width = 11;
	const uint32_t payloadWords = ((buffer.payloadLength + 1u) >> 1) & 0x7F;
	// Sync indicator, startup indicator, frame ID, payload length: 20 bits.
	const uint32_t covered = (uint32_t(buffer.isSync) << 19) | (uint32_t(buffer.isStartup) << 18) |
	                         (uint32_t(buffer.frameId & 0x7FF) << 7) | payloadWords;
	uint16_t crc = Initial;
	for (int bit = 19; bit >= 0; bit--) {
		// The incoming bit is compared with the CRC's top bit before the shift pushes that bit
		// out. From 0x01A, a set sync bit gives 0x034 ^ 0x385 = 0x3B1, a clear one just 0x034.
		const bool feedback = (((covered >> bit) & 1u) ^ ((crc >> (Width - 1)) & 1u)) != 0;
		crc = static_cast<uint16_t>((crc << 1) & 0x7FF);
		if (feedback)
			crc ^= Polynomial;
	}
	return crc;
}

// The repetition's single bit marks where the base cycle ends: base 3 with repetition 4 gives
// 0b111, or 7. This needs a base below the repetition, as base 4 with repetition 4 would give the
// same code as base 0.
uint8_t Controller::CalculateCycleFilter(uint8_t baseCycle, uint8_t cycleRepetition) {
	switch (cycleRepetition) {
		case 1:
		case 2:
		case 4:
		case 8:
		case 16:
		case 32:
		case 64:
			return static_cast<uint8_t>(baseCycle | cycleRepetition);
		default:
			// A repetition that is not a listed power of two, 0 included, adds no marker bit.
			return baseCycle;
	}
}

} // namespace velnor::FlexRay
