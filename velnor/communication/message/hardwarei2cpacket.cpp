/*
 * Converts between I2C messages and the device's records, in which control bytes come straight
 * before data bytes and the counts in the header mark where one run ends. Decoding checks those
 * counts against the record size before copying. Encoding makes both of its refusals before the
 * first append, so `out` is unchanged on false.
 */
#include "velnor/communication/message/hardwarei2cpacket.h"

#include "velnor/communication/message/bit.h"
#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

constexpr size_t HeaderSize = 28;
// Bit 63 of the timestamp field is dropped, and the rest is kept as the device sent it.
constexpr uint64_t TimestampMask = ~(uint64_t(1) << 63);

// Receive bytes 0..1 and transmit bytes 6..7 share this layout.
constexpr uint16_t AddressMask = 0x3FF;
constexpr unsigned TenBitAddressBit = 10;
constexpr unsigned RecordByte1Bit3 = 11;
constexpr unsigned DirectionBit = 12;
constexpr uint16_t ControlCountMask = 0x7FF; // bits 1..11 of the u16 at 2

void Report(const EventReporter& report, APIEvent::Type type) {
	if (report)
		report(type, APIEvent::Severity::Error);
}

} // namespace

std::shared_ptr<I2CMessage> HardwareI2CPacket::DecodeToMessage(const std::vector<uint8_t>& bytes) {
	const auto& b = bytes;
	if (b.size() < HeaderSize)
		return nullptr;
	const size_t following = littleendian::Read<uint16_t>(b, 26);
	const uint16_t counts = littleendian::Read<uint16_t>(b, 2);
	// Bit 0 of this u16 is a separate flag, so the count starts at bit 1: 0x0005 is 2 control
	// bytes with the flag set.
	const size_t control = (counts >> 1) & ControlCountMask;
	// The order matters: the control count must be known not to exceed the total before the
	// subtraction, or the unsigned result would wrap.
	if (following == 0 || control > following || following - control > MaxDataBytes ||
	    b.size() != HeaderSize + following)
		return nullptr;

	auto msg = std::make_shared<I2CMessage>();
	msg->network = Network(Network::GetNetIDFromScrivoNetwork(b[24]));
	const uint16_t target = littleendian::Read<uint16_t>(b, 0);
	msg->address = target & AddressMask;
	msg->isTenBitAddress = (target >> TenBitAddressBit) & 1;
	msg->recordByte1Bit3 = (target >> RecordByte1Bit3) & 1;
	msg->direction = ((target >> DirectionBit) & 1) ? I2CMessage::Direction::Read : I2CMessage::Direction::Write;
	msg->recordByte2Bit0 = counts & 1;
	msg->recordByte4Bit0 = Bit(b[4], 0);
	msg->recordByte4Bit1 = Bit(b[4], 1);
	msg->recordByte4Bit2 = Bit(b[4], 2);
	msg->recordByte4Bit3 = Bit(b[4], 3);
	msg->recordByte4Bit4 = Bit(b[4], 4);
	msg->recordWord14 = littleendian::Read<uint16_t>(b, 14);
	msg->timestamp = littleendian::Read<uint64_t>(b, 16) & TimestampMask;
	msg->controlBytes.assign(b.begin() + HeaderSize, b.begin() + HeaderSize + control);
	msg->dataBytes.assign(b.begin() + HeaderSize + control, b.end());
	return msg;
}

bool HardwareI2CPacket::EncodeFromMessage(const I2CMessage& message, std::vector<uint8_t>& out,
                                          const EventReporter& report) {
	if (message.dataBytes.size() > MaxDataBytes) {
		Report(report, APIEvent::Type::I2CMessageExceedsMaxLength);
		return false;
	}
	if (message.controlBytes.empty() && message.dataBytes.empty()) {
		Report(report, APIEvent::Type::RequiredParameterNull);
		return false;
	}

	uint16_t target = 0;
	// The ten-bit form keeps 10 address bits and sets the bit above them; the other keeps 8. A
	// read from ten-bit address 0x123 gives 0x1523.
	if (message.isTenBitAddress)
		target = (message.address & AddressMask) | (1u << TenBitAddressBit);
	else
		target = message.address & 0xFF;
	if (message.direction == I2CMessage::Direction::Read)
		target |= 1u << DirectionBit;

	littleendian::Append(out, uint16_t(message.controlBytes.size()));
	littleendian::Append(out, uint16_t(message.dataBytes.size()));
	// This word goes out high byte first, while the receive record holds it low byte first.
	out.push_back(uint8_t(message.recordWord14 >> 8));
	out.push_back(uint8_t(message.recordWord14));
	littleendian::Append(out, target);
	out.insert(out.end(), message.controlBytes.begin(), message.controlBytes.end());
	out.insert(out.end(), message.dataBytes.begin(), message.dataBytes.end());
	return true;
}

} // namespace velnor
