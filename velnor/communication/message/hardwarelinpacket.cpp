#include "velnor/communication/message/hardwarelinpacket.h"

#include "velnor/communication/message/bit.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/receiveheader.h"

#include <algorithm>

namespace velnor {

namespace {

constexpr size_t DataOffset = 6;
// A LIN frame carries at most 8 data bytes, and the record has room for no
// more before its description word.
constexpr size_t MaxDataBytes = 8;
constexpr uint8_t PadByte = 0x41;

void ReadStatusFlags(const std::vector<uint8_t>& b, LINMessage& msg) {
	msg.flagB0Bit0 = Bit(b[0], 0);
	msg.flagB0Bit1 = Bit(b[0], 1);
	msg.flagB3Bit0 = Bit(b[3], 0);
	msg.flagB3Bit4 = Bit(b[3], 4);
	msg.flagB3Bit5 = Bit(b[3], 5);
	msg.flagB3Bit6 = Bit(b[3], 6);
	msg.flagB3Bit7 = Bit(b[3], 7);
	msg.flagB5Bit1 = Bit(b[5], 1);
	msg.flagB5Bit2 = Bit(b[5], 2);
	msg.flagB5Bit3 = Bit(b[5], 3);
	msg.flagB3Bit1 = Bit(b[3], 1);
	msg.flagB3Bit2 = Bit(b[3], 2);
	msg.flagB3Bit3 = Bit(b[3], 3);
	msg.flagB5Bit4 = Bit(b[5], 4);
	msg.flagB4Bit5 = Bit(b[4], 5);
	msg.flagB4Bit6 = Bit(b[4], 6);
	msg.flagB5Bit0 = Bit(b[5], 0);
	msg.flagB5Bit5 = Bit(b[5], 5);
}

bool HasErrorFlag(const LINMessage& msg) {
	return msg.flagB0Bit0 || msg.flagB0Bit1 || msg.flagB3Bit0 || msg.flagB3Bit4 || msg.flagB3Bit5 || msg.flagB3Bit6 ||
	       msg.flagB3Bit7 || msg.flagB5Bit1 || msg.flagB5Bit2 || msg.flagB5Bit3 || msg.checksumError;
}

// The record's checksum model bit is only a hint: a frame that matches the
// other model is taken as that model, not as a checksum error.
void CheckChecksum(LINMessage& msg, uint8_t received) {
	LINMessage::calcChecksum(msg);
	if (msg.checksum == received)
		return;
	msg.enhancedChecksum = !msg.enhancedChecksum;
	LINMessage::calcChecksum(msg);
	if (msg.checksum == received)
		return;
	msg.enhancedChecksum = false;
	msg.checksum = received;
	msg.checksumError = true;
}

} // namespace

std::shared_ptr<LINMessage> HardwareLINPacket::DecodeToMessage(const std::vector<uint8_t>& bytes) {
	const auto& b = bytes;
	if (b.size() < ReceiveHeader::Size)
		return nullptr;

	auto msg = std::make_shared<LINMessage>();
	msg->id = uint8_t((littleendian::Read<uint16_t>(b, 0) >> 2) & 0x3F);
	msg->protectedId = LINMessage::calcProtectedID(msg->id);
	msg->enhancedChecksum = Bit(b[3], 1);

	const uint8_t lengthCode = b[4] & 0x0F;
	size_t length = lengthCode == 0 ? 0 : lengthCode - 1;
	if (lengthCode <= 1)
		msg->kind = LINMessageKind::Error;
	// Bytes past the eighth would be the description and the timestamp.
	const bool lengthOverflow = length > MaxDataBytes;
	length = std::min(length, MaxDataBytes);

	msg->data.assign(b.begin() + DataOffset, b.begin() + DataOffset + length);
	if (length > 0) {
		// With 8 data bytes the checksum has no room after them and travels in byte 2.
		const uint8_t received = length < MaxDataBytes ? b[DataOffset + length] : b[2];
		CheckChecksum(*msg, received);
	}

	ReadStatusFlags(b, *msg);

	if (b[3] & 0x0C)
		msg->kind = LINMessageKind::HeaderAndData;
	else if (b[5] & 0x20)
		msg->kind = LINMessageKind::HeaderFlag20;
	if (HasErrorFlag(*msg) || lengthOverflow)
		msg->kind = LINMessageKind::Error;

	// All 64 bits: LIN records carry no codec flag in byte 23.
	msg->timestamp = littleendian::Read<uint64_t>(b, 16);
	return msg;
}

bool HardwareLINPacket::EncodeFromMessage(LINMessage& message, std::vector<uint8_t>& out, const EventReporter& report) {
	if (message.data.size() > MaxDataBytes) {
		if (report)
			report(APIEvent::Type::MessageMaxLengthExceeded, APIEvent::Severity::Error);
		return false;
	}
	const size_t length = message.data.size();
	uint8_t lengthCode = length == 0 ? 3 : uint8_t(length + 4);

	switch (message.kind) {
		case LINMessageKind::NotSet:
			if (report)
				report(APIEvent::Type::RequiredParameterNull, APIEvent::Severity::Error);
			return false;
		case LINMessageKind::HeaderAndData:
		case LINMessageKind::HeaderOnly:
			lengthCode |= 0x80;
			break;
		case LINMessageKind::HeaderFlag20:
			lengthCode |= 0x20;
			break;
		default:
			break;
	}

	message.protectedId = LINMessage::calcProtectedID(message.id);

	const size_t start = out.size();
	out.push_back(0x00);
	out.push_back(lengthCode);
	out.push_back(uint8_t(message.description >> 8));
	out.push_back(uint8_t(message.description));
	out.push_back(message.protectedId);

	if (message.kind == LINMessageKind::HeaderAndData || message.kind == LINMessageKind::DataOnly) {
		out.insert(out.end(), message.data.begin(), message.data.end());
		LINMessage::calcChecksum(message);
		out.push_back(message.checksum);
	}

	if ((out.size() - start) % 2 != 0)
		out.push_back(PadByte);
	return true;
}

} // namespace velnor
