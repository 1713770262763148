/*
 * Translates A2B records both ways: a received record is a 28-byte header, picked apart into flags
 * and a timestamp, with the rest taken as data, while a transmitted one is a 6-byte header written
 * in front of the message's data.
 */
#include "velnor/communication/message/hardwarea2bpacket.h"

#include "velnor/communication/message/bit.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/receiveheader.h"

namespace velnor {

namespace {

constexpr size_t DataOffset = 28;
// [0][0][u16 data length][description, big-endian]
constexpr size_t TransmitHeaderSize = 6;

} // namespace

std::shared_ptr<A2BMessage> HardwareA2BPacket::DecodeToMessage(const std::vector<uint8_t>& bytes) {
	const auto& b = bytes;
	if (b.size() <= DataOffset)
		return nullptr;

	auto msg = std::make_shared<A2BMessage>();
	msg->recordByte0 = b[0];
	msg->recordByte1Bit0 = Bit(b[1], 0);
	msg->recordByte2Bit0 = Bit(b[2], 0);
	msg->recordByte2Bit1 = Bit(b[2], 1);
	msg->recordByte2Bit2 = Bit(b[2], 2);
	msg->recordByte2Bit3 = Bit(b[2], 3);
	msg->recordWord4 = littleendian::Read<uint16_t>(b, 4);
	msg->timestamp = ReceiveHeader::Timestamp(b);
	msg->data.assign(b.begin() + DataOffset, b.end());
	return msg;
}

bool HardwareA2BPacket::EncodeFromMessage(const A2BMessage& message, std::vector<uint8_t>& out, const EventReporter&) {
	out.assign(TransmitHeaderSize, 0);
	littleendian::Write(out, 2, uint16_t(message.data.size()));
	// The description goes out high byte first, unlike the length before it: 0x1234 becomes 0x12,
	// 0x34.
	out[4] = uint8_t(message.description >> 8);
	out[5] = uint8_t(message.description);
	out.insert(out.end(), message.data.begin(), message.data.end());
	return true;
}

} // namespace velnor
