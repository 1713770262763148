/*
 * Turns a frame into one flat transmit record: a 20-byte header, a body that depends on the bus
 * type, and any data that does not fit inline. The entry point picks an encoder by network type;
 * the encoder checks the frame, sizes a zero-filled record and fills it from byte 20 on. The entry
 * point then adds client id and network to the header. An empty vector means failure throughout,
 * already reported if a reporter was given.
 */
#include "velnor/communication/message/transmitmessage.h"

#include "velnor/communication/message/canmessage.h"
#include "velnor/communication/message/ethernetmessage.h"
#include "velnor/communication/message/hardwarecanpacket.h"
#include "velnor/communication/message/linmessage.h"
#include "velnor/communication/message/littleendian.h"

#include <algorithm>
#include <limits>

namespace velnor {

namespace {

using Type = APIEvent::Type;

constexpr size_t FixedRecordSize = 48;
constexpr size_t InlineDataOffset = 26;
constexpr size_t InlineDataBytes = 8;
constexpr size_t DescriptionOffset = 34;
constexpr size_t CanFdFlagOffset = 43;
constexpr size_t NetIdOffset = 44;
constexpr size_t TrailingCountOffset = 46;
constexpr size_t LinChecksumOffset = 22;
constexpr size_t LinFlagsOffset = 23;
constexpr size_t LengthCodeOffset = 24;
constexpr size_t LinHeaderFlagOffset = 25;
constexpr size_t MaxLinDataBytes = 8;
// The record travels as the arguments of an extended command, behind its u16 id and u16 length, in a command
// packet whose u16 length counts 6 bytes more than its payload: 10 bytes of that length are not the record's.
constexpr size_t ExtendedCommandEnvelope = 10;
// Comes to 65525, which leaves an Ethernet frame at most 65477 bytes behind the fixed 48.
constexpr size_t MaxRecordSize = std::numeric_limits<uint16_t>::max() - ExtendedCommandEnvelope;

std::vector<uint8_t> Fail(const EventReporter& report, Type type) {
	if (report)
		report(type, APIEvent::Severity::Error);
	return {};
}

void Or(std::vector<uint8_t>& record, size_t offset, uint8_t bits) {
	record[offset] = uint8_t(record[offset] | bits);
}

std::vector<uint8_t> EncodeCAN(const CANMessage& can, const EventReporter& report) {
	if (can.canFd && can.remote)
		return Fail(report, Type::RTRNotSupported);
	const size_t length = can.data.size();
	const auto dlc = CAN_LengthToDLC(length, can.canFd);
	// A length without a DLC in the chosen format is refused here, before a record is sized.
	if (!dlc)
		return Fail(report, Type::MessageMaxLengthExceeded);

	// For example, 64 bytes of CAN FD data put 8 inline and 56 behind the fixed part, a record of
	// 104 bytes.
	const size_t trailing = length > InlineDataBytes ? length - InlineDataBytes : 0;
	std::vector<uint8_t> record(FixedRecordSize + trailing, 0);
	// Identifier bits outside the fields are dropped, as the device would.
	const uint32_t id = can.arbitrationId;
	if (can.extended) {
		// The top 11 identifier bits go into the word at 20, above the extended mark in bit 0; the
		// next 12 and the last 6 share the word at 22. Identifier 0x18DAF110 gives 0x18D9 and
		// 0x40000BC4.
		littleendian::Write(record, 20, uint16_t(0x0001 | (((id >> 18) & 0x7FF) << 2)));
		littleendian::Write(record, 22, uint32_t(((id >> 6) & 0xFFF) | ((id & 0x3F) << 26)));
	} else {
		littleendian::Write(record, 20, uint16_t((id & 0x7FF) << 2));
	}
	// The identifier ends at bit 12 of the word at 20, so the flags in byte 21 use the free bits
	// 13 to 15. They have to follow the identifier write, which would overwrite them.
	if (can.canFd) {
		Or(record, 21, 0x20);
		if (can.bitRateSwitch)
			Or(record, 21, 0x40);
		if (can.errorStateIndicator)
			Or(record, 21, 0x80);
		Or(record, CanFdFlagOffset, 0x80);
	}
	Or(record, LengthCodeOffset, uint8_t(*dlc & 0x0F));
	if (can.remote)
		Or(record, 25, 0x02);
	const size_t inlined = std::min(length, InlineDataBytes);
	std::copy_n(can.data.begin(), inlined, record.begin() + InlineDataOffset);
	std::copy(can.data.begin() + static_cast<std::ptrdiff_t>(inlined), can.data.end(),
	          record.begin() + FixedRecordSize);
	littleendian::Write(record, DescriptionOffset, can.description);
	littleendian::Write(record, NetIdOffset, uint16_t(can.network.getNetID()));
	littleendian::Write(record, TrailingCountOffset, uint16_t(trailing));
	return record;
}

std::vector<uint8_t> EncodeLIN(const LINMessage& frame, const EventReporter& report) {
	if (frame.kind == LINMessageKind::NotSet)
		return Fail(report, Type::RequiredParameterNull);
	// A LIN frame carries at most 8 bytes; more would be cut on the bus.
	if (frame.data.size() > MaxLinDataBytes)
		return Fail(report, Type::MessageMaxLengthExceeded);

	// Identifier parity and checksum are worked out as for the plain form, on
	// a copy, so the bytes on the bus do not depend on the form.
	LINMessage lin = frame;
	lin.protectedId = LINMessage::calcProtectedID(lin.id);
	const bool carriesData = lin.kind == LINMessageKind::HeaderAndData || lin.kind == LINMessageKind::DataOnly;
	if (carriesData)
		LINMessage::calcChecksum(lin);

	std::vector<uint8_t> record(FixedRecordSize, 0);
	const size_t length = lin.data.size();
	littleendian::Write(record, 20, uint16_t((lin.id & 0x3F) << 2));
	// Eight data bytes fill the inline area, so the checksum gets a byte of its own here; with
	// shorter data it follows the last data byte instead.
	if (length >= InlineDataBytes)
		record[LinChecksumOffset] = lin.checksum;
	if (lin.enhancedChecksum)
		Or(record, LinFlagsOffset, 0x02);
	if (lin.kind == LINMessageKind::HeaderAndData || lin.kind == LINMessageKind::HeaderOnly)
		Or(record, LinFlagsOffset, 0x04);
	if (lin.kind == LINMessageKind::DataOnly)
		Or(record, LinFlagsOffset, 0x08);
	if (lin.kind == LINMessageKind::HeaderFlag20)
		Or(record, LinHeaderFlagOffset, 0x20);
	if (carriesData) {
		// The code counts the checksum as well: 3 data bytes give 4, with the checksum at byte 29.
		// Without data it stays 0.
		if (length > 0)
			record[LengthCodeOffset] = uint8_t(length + 1);
		std::copy(lin.data.begin(), lin.data.end(), record.begin() + InlineDataOffset);
		if (length < InlineDataBytes)
			record[InlineDataOffset + length] = lin.checksum;
	}
	littleendian::Write(record, DescriptionOffset, lin.description);
	return record;
}

std::vector<uint8_t> EncodeEthernet(const EthernetMessage& ethernet, const EventReporter& report) {
	const size_t length = ethernet.data.size();
	if (FixedRecordSize + length > MaxRecordSize)
		return Fail(report, Type::MessageMaxLengthExceeded);
	std::vector<uint8_t> record(FixedRecordSize, 0);
	// The mask keeps the length within bits 16 to 27, clear of the bits above; 1500 bytes give
	// 0x05DC0000.
	uint32_t flags = uint32_t(length & 0xFFF) << 16;
	if (!ethernet.noPadding)
		flags |= 1u << 2;
	if (ethernet.fcs)
		flags |= 1u << 11;
	littleendian::Write(record, 20, flags);
	littleendian::Write(record, DescriptionOffset, ethernet.description);
	littleendian::Write(record, NetIdOffset, uint16_t(ethernet.network.getNetID()));
	littleendian::Write(record, TrailingCountOffset, uint16_t(length));
	record.insert(record.end(), ethernet.data.begin(), ethernet.data.end());
	return record;
}

std::vector<uint8_t> EncodeBody(const Frame& frame, const EventReporter& report) {
	// The network type selects the encoder, but the frame's class is independent of it, so each
	// cast confirms the match and a mismatch becomes a formatting error. Internal networks are
	// encoded as CAN.
	switch (frame.network.getType()) {
		case Network::Type::LIN: {
			const auto* lin = dynamic_cast<const LINMessage*>(&frame);
			return lin ? EncodeLIN(*lin, report) : Fail(report, Type::MessageFormattingError);
		}
		case Network::Type::Internal:
		case Network::Type::CAN: {
			const auto* can = dynamic_cast<const CANMessage*>(&frame);
			return can ? EncodeCAN(*can, report) : Fail(report, Type::MessageFormattingError);
		}
		case Network::Type::Ethernet:
		case Network::Type::AutomotiveEthernet: {
			const auto* ethernet = dynamic_cast<const EthernetMessage*>(&frame);
			return ethernet ? EncodeEthernet(*ethernet, report) : Fail(report, Type::MessageFormattingError);
		}
		default:
			return Fail(report, Type::NetworkTypeNotFound);
	}
}

} // namespace

std::vector<uint8_t> TransmitMessage::EncodeFromMessage(const std::shared_ptr<Frame>& frame, uint32_t clientId,
                                                        const EventReporter& report) {
	if (!frame)
		return Fail(report, Type::RequiredParameterNull);
	std::vector<uint8_t> record = EncodeBody(*frame, report);
	// A failed encode has no bytes to hold the header, so it must leave before the writes below; a
	// successful one has at least 48.
	if (record.empty())
		return record;
	// Bytes 8 to 19 of the header stay zero.
	littleendian::Write(record, 0, clientId);
	littleendian::Write(record, 4, uint32_t(frame->network.getNetID()));
	return record;
}

} // namespace velnor
