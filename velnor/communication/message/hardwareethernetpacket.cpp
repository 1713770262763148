/*
 * Converts between the device's Ethernet records and message objects. Decoding checks the declared
 * length first, reads the flags, timestamp and frame check sequence (FCS), and then turns the same
 * buffer into the frame data. Encoding works out the padded length and the optional parts before
 * writing, since the record opens with the frame's length and its flags must agree with what
 * follows.
 */
#include "velnor/communication/message/hardwareethernetpacket.h"

#include "velnor/communication/message/bit.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/receiveheader.h"

#include <algorithm>
#include <limits>

namespace velnor {

namespace {

constexpr size_t FrameLengthOffset = 26;
constexpr size_t FrameOffset = 28;
constexpr size_t FcsLength = 4;
constexpr size_t MinimumFrameLength = 60;
// Bit 15 of a transmitted description tells the device an option byte follows.
constexpr uint16_t OptionByteFlag = 0x8000;

} // namespace

std::shared_ptr<EthernetMessage> HardwareEthernetPacket::DecodeToMessage(std::vector<uint8_t> bytes) {
	auto& b = bytes;
	if (b.size() < FrameOffset)
		return nullptr;
	const bool hasFcs = Bit(b[0], 0);
	const size_t fcsLength = hasFcs ? FcsLength : 0;
	const size_t length = littleendian::Read<uint16_t>(b, FrameLengthOffset);
	// The declared length includes the FCS, so a length under 4 with an FCS would make the later
	// subtraction wrap around.
	if (length < fcsLength || b.size() < FrameOffset + length)
		return nullptr;

	auto msg = std::make_shared<EthernetMessage>();
	msg->transmitted = Bit(b[3], 4);
	if (msg->transmitted)
		msg->description = littleendian::Read<uint16_t>(b, 14);
	msg->error = Bit(b[0], 1);
	msg->flagB0Bit1 = Bit(b[0], 1);
	msg->noPadding = !Bit(b[0], 2);
	msg->flagB1Bit5 = Bit(b[1], 5);
	msg->flagB3Bit5 = Bit(b[3], 5);
	msg->flagB1Bit4 = Bit(b[1], 4);
	if (Bit(b[1], 7)) {
		EthernetMessage::ExtendedStatus status;
		status.b3Bit6 = Bit(b[3], 6);
		status.b3Bit7 = Bit(b[3], 7);
		status.b4Bit0 = Bit(b[4], 0);
		status.b4Bit1 = Bit(b[4], 1);
		status.byte7 = b[7];
		status.byte6 = b[6];
		msg->extendedStatus = status;
	}
	// The option is six bits wide and straddles two bytes: the high nibble of byte 0 and the low
	// two bits of byte 1.
	if (Bit(b[0], 3))
		msg->optionByte = uint8_t((littleendian::Read<uint16_t>(b, 0) >> 4) & 0x3F);
	msg->timestamp = ReceiveHeader::Timestamp(b);

	// The FCS is the frame's last 4 bytes and has to be read before the buffer shifts. A declared
	// length of 64 puts it at byte 88 and leaves 60 bytes of data.
	if (hasFcs)
		msg->fcs = littleendian::Read<uint32_t>(b, FrameOffset + length - FcsLength);
	// The header is read: its buffer takes the frame, moved to the front.
	b.erase(b.begin(), b.begin() + FrameOffset);
	b.resize(length - fcsLength);
	msg->data = std::move(b);
	return msg;
}

bool HardwareEthernetPacket::EncodeFromMessage(const EthernetMessage& message, std::vector<uint8_t>& out,
                                               const EventReporter& report) {
	out.clear();
	// Both refusals come without an event and leave `out` empty. Bit 15 must be free because it is
	// set below to announce the option byte.
	if (message.data.empty() || (message.description & OptionByteFlag))
		return false;

	// The minimum leaves out the FCS: 46 data bytes are padded to 60, and an FCS makes the wire
	// length 64.
	const size_t frameLength =
	    message.noPadding ? message.data.size() : std::max(message.data.size(), MinimumFrameLength);
	const size_t wireLength = frameLength + (message.fcs ? FcsLength : 0);
	// A length the record's u16 cannot hold would make it contradict its own frame.
	if (wireLength > std::numeric_limits<uint16_t>::max()) {
		if (report)
			report(APIEvent::Type::MessageMaxLengthExceeded, APIEvent::Severity::Error);
		return false;
	}

	const uint16_t description = message.description | (message.optionByte ? OptionByteFlag : 0);
	const uint16_t netId = uint16_t(message.network.getNetID());
	uint8_t flags = 0;
	if (!message.noPadding)
		flags |= 0x01;
	if (message.fcs)
		flags |= 0x04;
	if (message.optionByte)
		flags |= 0x08;

	out.reserve(10 + wireLength);
	littleendian::Append(out, uint16_t(wireLength));
	out.push_back(uint8_t(description >> 8));
	out.push_back(uint8_t(description));
	out.push_back(0x00);
	out.push_back(message.optionByte ? 0x0F : 0x0E);
	littleendian::Append(out, netId);
	out.push_back(flags);
	if (message.optionByte)
		out.push_back(*message.optionByte);
	out.insert(out.end(), message.data.begin(), message.data.end());
	out.insert(out.end(), frameLength - message.data.size(), 0);
	if (message.fcs)
		littleendian::Append(out, *message.fcs);
	return true;
}

} // namespace velnor
