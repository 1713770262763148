/*
 * Converts K-line messages to framed transmit packets and rebuilds them from receive records.
 * Encoding cuts the data into pieces, gives each its own lengths and flags, and wraps them one by
 * one into a single output buffer. Decoding is stateful: a Decoder gathers records in inProgress
 * until one carries the last-record bit, so records have to arrive in order, and each network
 * needs its own Decoder. Header bytes are found only in the first piece or record.
 */
#include "velnor/communication/message/hardwareiso9141packet.h"

#include "velnor/communication/message/bit.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/receiveheader.h"
#include "velnor/communication/packetizer.h"

#include <algorithm>

namespace velnor {

namespace {

// Transmit: [0x0C][u16 size + 2][u16 NetID][length nibble][length byte]
// [description, big-endian][header, first piece only][data].
constexpr uint8_t NetworkLongForm = 0x0C;
constexpr size_t LengthFieldExtra = 2;
// Both limits fill the length nibble to 15: 9 data bytes plus 6 in the first piece, 12 plus 3 in a
// later one.
constexpr size_t FirstPieceMax = 9;
constexpr size_t LaterPieceMax = 12;
constexpr uint8_t MoreFollowsBit = 0x40;
constexpr uint8_t ControlFlagABit = 0x80;
constexpr uint8_t ControlFlagBBit = 0x20;

// Receive: the record's own byte count and flags in byte 4.
constexpr uint8_t RecordLengthMask = 0x0F;
constexpr unsigned LastRecordBit = 5;
constexpr unsigned ControlFlagAReceiveBit = 6;
constexpr unsigned TransmittedBit = 4;
constexpr size_t RecordBytesOffset = 6;
constexpr size_t RecordBytesInline = 8;
// Bytes 9..12 of a record sit in the header's spare places.
constexpr size_t SpareBytePlaces[] = {0, 2, 3, 5};
constexpr size_t MaxAssembledBytes = 500;
constexpr size_t MinFirstRecordLength = 3;

void AppendPiece(std::vector<uint8_t>& out, const ISO9141Message& message, bool first, size_t sent, size_t count,
                 size_t total, const Packetizer& packetizer) {
	const bool control = message.controlFlagA || message.controlFlagB;
	const auto netid = uint16_t(message.network.getNetID());

	std::vector<uint8_t> packet = {NetworkLongForm, 0, 0};
	littleendian::Append(packet, netid);
	// The device expects the NetID added whole: for NetIDs of 16 and above
	// its high bits land in the length nibble.
	uint8_t lengthByte = 0;
	if (first) {
		// The nibble counts the length byte, two description bytes, three header bytes and the
		// data; the length byte leaves itself out, so 9 data bytes give 15 and 14.
		packet.push_back(uint8_t((count + 6) * 16 + netid));
		lengthByte = uint8_t(count + 5);
		if (total > FirstPieceMax)
			lengthByte |= MoreFollowsBit;
		if (message.controlFlagA)
			lengthByte |= ControlFlagABit;
		if (message.controlFlagB)
			lengthByte |= ControlFlagBBit;
	} else {
		packet.push_back(uint8_t((count + 3) * 16 + netid));
		lengthByte = uint8_t(count + 2);
		if (total - sent > LaterPieceMax)
			lengthByte |= MoreFollowsBit;
	}
	packet.push_back(lengthByte);
	packet.push_back(uint8_t(message.description >> 8));
	packet.push_back(uint8_t(message.description));
	if (first && !control)
		packet.insert(packet.end(), message.header.begin(), message.header.end());
	packet.insert(packet.end(), message.data.begin() + sent, message.data.begin() + sent + count);
	// Written once the packet has its final size but before wrapping, so whatever the wrapping
	// adds is not counted.
	littleendian::Write(packet, 1, uint16_t(packet.size() + LengthFieldExtra));
	packetizer.packetWrap(packet, false);
	out.insert(out.end(), packet.begin(), packet.end());
}

} // namespace

bool HardwareISO9141Packet::EncodeFromMessage(const ISO9141Message& message, std::vector<uint8_t>& out,
                                              const EventReporter& report, const Packetizer& packetizer) {
	const bool control = message.controlFlagA || message.controlFlagB;
	const size_t total = control ? 0 : message.data.size();
	if (total > MaxMessageBytes) {
		if (report)
			report(APIEvent::Type::MessageMaxLengthExceeded, APIEvent::Severity::Error);
		return false;
	}

	out.clear();
	size_t sent = 0;
	bool first = true;
	// Runs at least once, so an empty or control message still yields a packet; 30 data bytes go
	// out as 9, 12 and 9.
	do {
		const size_t count = std::min(total - sent, first ? FirstPieceMax : LaterPieceMax);
		AppendPiece(out, message, first, sent, count, total, packetizer);
		sent += count;
		first = false;
	} while (sent < total);
	return true;
}

std::shared_ptr<ISO9141Message> HardwareISO9141Packet::Decoder::decodeToMessage(const std::vector<uint8_t>& bytes) {
	const auto& b = bytes;
	const size_t length = b[4] & RecordLengthMask;

	if (!inProgress) {
		inProgress = std::make_shared<ISO9141Message>();
		packetCount = 1;
	} else {
		packetCount++;
		if (inProgress->data.size() + length > MaxAssembledBytes) {
			inProgress.reset();
			return nullptr;
		}
	}
	// Overwritten by each record, so the finished message carries the last record's timestamp.
	inProgress->timestamp = ReceiveHeader::Timestamp(b);

	const size_t inlineEnd = RecordBytesOffset + std::min(length, RecordBytesInline);
	if (packetCount == 1) {
		// The first record has to hold the whole three-byte header; a shorter one is dropped, and
		// the next record starts afresh.
		if (length < MinFirstRecordLength) {
			inProgress.reset();
			return nullptr;
		}
		std::copy(b.begin() + RecordBytesOffset, b.begin() + RecordBytesOffset + 3, inProgress->header.begin());
		inProgress->data.insert(inProgress->data.end(), b.begin() + RecordBytesOffset + 3, b.begin() + inlineEnd);
	} else {
		inProgress->data.insert(inProgress->data.end(), b.begin() + RecordBytesOffset, b.begin() + inlineEnd);
	}
	// A full first record of 12 has three header bytes and five data bytes inline, then four from
	// the spare places, 9 data bytes in all.
	for (size_t i = 0; i < std::size(SpareBytePlaces) && RecordBytesInline + i < length; i++)
		inProgress->data.push_back(b[SpareBytePlaces[i]]);

	if (!Bit(b[4], LastRecordBit))
		return nullptr;

	// Moving leaves inProgress null, which makes the next record start a new message; the flags
	// and description below come from the last record alone.
	auto message = std::move(inProgress);
	message->transmitted = Bit(b[1], TransmittedBit);
	message->controlFlagA = Bit(b[4], ControlFlagAReceiveBit);
	message->recordByte1Bit0 = Bit(b[1], 0);
	message->recordByte1Bit1 = Bit(b[1], 1);
	message->recordByte1Bit2 = Bit(b[1], 2);
	message->recordByte1Bit3 = Bit(b[1], 3);
	message->description = littleendian::Read<uint16_t>(b, 14);
	return message;
}

} // namespace velnor
