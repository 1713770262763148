#include "velnor/communication/message/linmessage.h"

namespace velnor {

namespace {

bool Bit(std::uint8_t value, int bit) {
	return (value >> bit) & 1;
}

// One's-complement sum: a carry out of the byte wraps around into bit 0.
std::uint16_t AddWithCarry(std::uint16_t sum, std::uint8_t value) {
	sum = std::uint16_t(sum + value);
	if (sum >= 256)
		sum = std::uint16_t(sum - 255);
	return sum;
}

} // namespace

std::uint8_t LINMessage::calcProtectedID(const std::uint8_t& id) {
	const bool p0 = Bit(id, 0) ^ Bit(id, 1) ^ Bit(id, 2) ^ Bit(id, 4);
	const bool p1 = !(Bit(id, 1) ^ Bit(id, 3) ^ Bit(id, 4) ^ Bit(id, 5));
	return std::uint8_t(id | (p0 << 6) | (p1 << 7));
}

void LINMessage::calcChecksum(LINMessage& message) {
	std::uint16_t sum = 0;
	for (const std::uint8_t byte : message.data)
		sum = AddWithCarry(sum, byte);
	if (message.enhancedChecksum)
		sum = AddWithCarry(sum, message.protectedId);
	message.checksum = std::uint8_t(~sum);
}

} // namespace velnor
