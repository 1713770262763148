/*
 * Reads SPI receive records into 32-bit words and builds the command that transmits them. Fields
 * named after their position are carried through: what arrives at bytes 28 to 31 leaves at bytes
 * 38 to 41, and the payload moves likewise from 33 to 43. Payload words are little-endian both
 * ways.
 */
#include "velnor/communication/message/hardwarespipacket.h"

#include "velnor/communication/message/command.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/receiveheader.h"

namespace velnor {

namespace {

constexpr size_t ReceiveWordsOffset = 33;
constexpr size_t TransmitWordsOffset = 43;
constexpr size_t WordSize = 4;

constexpr uint8_t CommandLongForm = 0x0B;
constexpr uint8_t ExtendedCommandByte = uint8_t(Command::ExtendedCommand);
constexpr uint8_t TransmitMarker = 0x80;

// The record's three length fields, each counting from a different place.
constexpr uint16_t CommandLength(size_t words) {
	// The whole record plus two: 2 words make 52 bytes, so 54.
	return uint16_t(4 * words + 46);
}
constexpr uint16_t ExtendedLength(size_t words) {
	// Counts what follows the first 8 bytes: 52 - 8 = 44 for 2 words.
	return uint16_t(4 * words + 36);
}
constexpr uint16_t TransferLength(size_t words) {
	// Counts from byte 38 through the last payload word, without the record's final byte: 5 + 8 =
	// 13 for 2 words.
	return uint16_t(4 * words + 5);
}

} // namespace

std::shared_ptr<SPIMessage> HardwareSPIPacket::DecodeToMessage(const std::vector<uint8_t>& bytes) {
	const auto& b = bytes;
	if (b.size() <= 32)
		return nullptr;

	auto msg = std::make_shared<SPIMessage>();
	msg->recordWord14 = littleendian::Read<uint16_t>(b, 14);
	msg->timestamp = ReceiveHeader::Timestamp(b);
	msg->recordByte28 = b[28];
	msg->recordWord29 = littleendian::Read<uint16_t>(b, 29);
	msg->recordByte31 = b[31];

	// A last word cut short by the record's end keeps its place in the count;
	// the bytes it lacks read as zero rather than as whatever follows.
	const size_t words = (b.size() - ReceiveWordsOffset + WordSize - 1) / WordSize;
	msg->payload.reserve(words);
	// A 38-byte record has 5 payload bytes: bytes 33 to 36 make the first word, and byte 37 alone
	// the second, whose upper 24 bits stay zero.
	for (size_t offset = ReceiveWordsOffset; offset < b.size(); offset += WordSize) {
		uint32_t word = 0;
		for (size_t i = 0; i < WordSize && offset + i < b.size(); i++)
			word |= uint32_t(b[offset + i]) << (8 * i);
		msg->payload.push_back(word);
	}
	return msg;
}

bool HardwareSPIPacket::EncodeFromMessage(const SPIMessage& message, std::vector<uint8_t>& out, const EventReporter&) {
	const size_t words = message.payload.size();
	// Replaces whatever `out` held; bytes not written below, the last one among them, stay zero.
	out.assign(TransmitSize(words), 0);
	out[0] = CommandLongForm;
	littleendian::Write(out, 1, CommandLength(words));
	out[3] = ExtendedCommandByte;
	littleendian::Write(out, 4, uint16_t(ExtendedCommand::SPITransmit));
	littleendian::Write(out, 6, ExtendedLength(words));
	littleendian::Write(out, 10, TransferLength(words));
	out[33] = TransmitMarker;
	littleendian::Write(out, 34, uint16_t(message.network.getNetID()));
	littleendian::Write(out, 36, TransferLength(words));
	out[38] = message.recordByte28;
	littleendian::Write(out, 39, message.recordWord29);
	out[41] = message.recordByte31;
	out[42] = uint8_t(words);
	for (size_t i = 0; i < words; i++)
		littleendian::Write(out, TransmitWordsOffset + WordSize * i, message.payload[i]);
	return true;
}

} // namespace velnor
