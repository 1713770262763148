/*
 * Decodes FlexRay receive records, which describe either a bus symbol or a frame. Values are
 * filled in stages: a symbol returns after its timing and kind, and a frame with an unavailable or
 * failed header CRC returns before the header fields and payload, which then keep their defaults.
 */
#include "velnor/communication/message/hardwareflexraypacket.h"

#include "velnor/communication/message/bit.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/receiveheader.h"

namespace velnor {

namespace {

// One tick is 12.5 ns, so the two symbol limits below, 265 and 480 ticks, are 3.3125 and 6
// microseconds.
constexpr double SecondsPerTick = 1.25e-8;
constexpr uint16_t SymbolMarker = 0xFFFF;
constexpr uint16_t CasMtsBelow = 265;
constexpr uint16_t WakeupAbove = 480;
constexpr size_t DeclaredLengthOffset = 26;
constexpr size_t PayloadOffset = 28;

} // namespace

std::shared_ptr<FlexRayMessage> HardwareFlexRayPacket::DecodeToMessage(const std::vector<uint8_t>& bytes) {
	const auto& b = bytes;
	if (b.size() < ReceiveHeader::Size || !Bit(b[23], 7))
		return nullptr;

	auto msg = std::make_shared<FlexRayMessage>();
	msg->timestamp = ReceiveHeader::Timestamp(b);
	msg->channel = Bit(b[7], 2) ? 2 : 1;
	const uint16_t lengthTicks = littleendian::Read<uint16_t>(b, 10);
	msg->frameLength = lengthTicks * SecondsPerTick;

	const uint16_t tssTicks = littleendian::Read<uint16_t>(b, 8);
	// This value in place of a TSS length marks a symbol, whose kind follows from its duration;
	// 265 to 480 ticks inclusive fits neither kind.
	if (tssTicks == SymbolMarker) {
		if (lengthTicks > WakeupAbove)
			msg->symbol = FlexRaySymbol::Wakeup;
		else if (lengthTicks < CasMtsBelow)
			msg->symbol = FlexRaySymbol::CasMts;
		else
			msg->symbol = FlexRaySymbol::Unknown;
		return msg;
	}

	// A frame record goes on past the header with its declared payload length.
	if (b.size() < PayloadOffset)
		return nullptr;
	msg->tssLength = tssTicks * SecondsPerTick;
	// Bits 1 to 7 count two-byte words and bit 0 belongs to the header CRC, so 0x09 means 8
	// payload bytes.
	const int payloadLength = (b[2] >> 1) * 2;
	// Signed arithmetic keeps a declared length below 4 negative instead of wrapping to a huge
	// value.
	const int declaredLength = int(littleendian::Read<uint16_t>(b, DeclaredLengthOffset)) - 4;

	if (payloadLength < declaredLength)
		msg->crcStatus = FlexRayCrcStatus::NotAvailable;
	else if (Bit(b[7], 4))
		msg->crcStatus = FlexRayCrcStatus::Error;
	else
		msg->crcStatus = FlexRayCrcStatus::Ok;

	if ((littleendian::Read<uint16_t>(b, 6) & 0x1FF) <= 4) {
		msg->headerCrcStatus = FlexRayCrcStatus::NotAvailable;
		return msg;
	}

	// The 11-bit CRC takes its top bit from byte 2 and the other ten from the u16 at 4, whose low
	// six bits hold the cycle.
	msg->headerCrc = uint16_t(((b[2] & 1) << 10) | (littleendian::Read<uint16_t>(b, 4) >> 6));
	if (Bit(b[7], 3)) {
		msg->headerCrcStatus = FlexRayCrcStatus::Error;
		return msg;
	}

	msg->reservedBit = Bit(b[1], 7);
	msg->payloadPreamble = Bit(b[1], 6);
	msg->nullFrame = !Bit(b[1], 5);
	msg->syncFrame = Bit(b[1], 4);
	msg->startupFrame = Bit(b[1], 3);
	msg->slotId = littleendian::Read<uint16_t>(b, 0) & 0x7FF;
	msg->dynamicFrame = Bit(b[7], 1);
	msg->cycle = b[4] & 0x3F;

	// The payload is taken only when the record's two lengths agree.
	if (payloadLength == declaredLength) {
		if (b.size() < PayloadOffset + size_t(payloadLength))
			return nullptr;
		msg->data.assign(b.begin() + PayloadOffset, b.begin() + PayloadOffset + payloadLength);
	}
	return msg;
}

bool HardwareFlexRayPacket::EncodeFromMessage(const FlexRayMessage&, std::vector<uint8_t>&, const EventReporter&) {
	return false;
}

} // namespace velnor
