/*
 * Computes the LIN protected identifier and checksum; an enhanced checksum covers protectedId too,
 * so that has to be set first.
 */
#include "velnor/communication/message/linmessage.h"

#include "velnor/communication/message/bit.h"

namespace velnor {

namespace {

// One's-complement sum: a carry out of the byte wraps around into bit 0.
uint16_t AddWithCarry(uint16_t sum, uint8_t value) {
	sum = uint16_t(sum + value);
	// Subtracting 255 drops the carry and adds it back as one: 0xF0 + 0x20 = 272 becomes 17.
	if (sum >= 256)
		sum = uint16_t(sum - 255);
	return sum;
}

} // namespace

uint8_t LINMessage::calcProtectedID(const uint8_t& id) {
	// Identifier 0x01 sets both parity bits and gives 0xC1.
	const bool p0 = Bit(id, 0) ^ Bit(id, 1) ^ Bit(id, 2) ^ Bit(id, 4);
	const bool p1 = !(Bit(id, 1) ^ Bit(id, 3) ^ Bit(id, 4) ^ Bit(id, 5));
	return uint8_t(id | (p0 << 6) | (p1 << 7));
}

void LINMessage::calcChecksum(LINMessage& message) {
	uint16_t sum = 0;
	for (const uint8_t byte : message.data)
		sum = AddWithCarry(sum, byte);
	if (message.enhancedChecksum)
		sum = AddWithCarry(sum, message.protectedId);
	message.checksum = uint8_t(~sum);
}

} // namespace velnor
