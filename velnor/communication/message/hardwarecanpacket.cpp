/*
 * Converts between the device's CAN records and message objects. Decoding splits controller status
 * records from frames on one header bit, rebuilds the identifier and length, and reuses the
 * record's own buffer for the data. Encoding settles the DLC and padding first, then appends
 * header, data and zero padding, and finally patches the record length into the first byte. Both
 * directions turn an FD DLC into a byte count through the same table.
 */
#include "velnor/communication/message/hardwarecanpacket.h"

#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/receiveheader.h"

#include <algorithm>
#include <array>

namespace velnor {

namespace {

constexpr std::array<uint8_t, 16> FdLengthOfDlc = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

// Data bytes 0..7 sit inside the receive header, the rest of a CAN FD frame
// after the bus-specific word at 24.
constexpr size_t HeaderDataOffset = 6;
constexpr size_t HeaderDataBytes = 8;
constexpr size_t FdDataOffset = 28;

void Report(const EventReporter& report, APIEvent::Type type) {
	if (report)
		report(type, APIEvent::Severity::Error);
}

std::shared_ptr<Message> DecodeError(const std::vector<uint8_t>& b) {
	auto msg = std::make_shared<CANErrorMessage>();
	msg->errorCountA = b[8];
	msg->errorCountB = b[7];
	msg->errorFlagBit5 = (b[6] & 0x20) != 0;
	msg->errorFlagBit3 = (b[6] & 0x08) != 0;
	msg->errorFlagBit0 = (b[6] & 0x01) != 0;
	msg->errorCodeA = b[1];
	msg->errorCodeB = b[0];
	msg->timestamp = ReceiveHeader::Timestamp(b);
	return msg;
}

} // namespace

std::optional<uint8_t> CAN_LengthToDLC(size_t length, bool fd) {
	if (length <= 8)
		return uint8_t(length);
	if (!fd)
		return std::nullopt;
	// Lengths up to 8 are their own DLC, so the search starts at 9 and takes the first entry that
	// fits: 13 bytes give DLC 10, which stands for 16.
	for (uint8_t dlc = 9; dlc < FdLengthOfDlc.size(); dlc++) {
		if (length <= FdLengthOfDlc[dlc])
			return dlc;
	}
	return std::nullopt;
}

std::shared_ptr<Message> HardwareCANPacket::DecodeToMessage(std::vector<uint8_t> bytes) {
	auto& b = bytes;
	if (b.size() < ReceiveHeader::Size)
		return nullptr;
	if (b[5] & 0x01)
		return DecodeError(b);

	auto msg = std::make_shared<CANMessage>();
	msg->wireDlc = b[4] & 0x0F;
	msg->arbitrationId = (littleendian::Read<uint16_t>(b, 0) >> 2) & 0x7FF;
	if (b[0] & 0x01) {
		msg->extended = true;
		// The 29-bit identifier is spread over three places: 11 bits from the u16 at 0, 12 from
		// the u16 at 2 and 6 from the top of byte 5.
		msg->arbitrationId =
		    (msg->arbitrationId << 18) | ((littleendian::Read<uint16_t>(b, 2) & 0x0FFFu) << 6) | (b[5] >> 2);
	}
	msg->timestamp = ReceiveHeader::Timestamp(b);

	size_t length;
	if ((b[1] & 0x20) && (b[23] & 0x80)) {
		msg->canFd = true;
		msg->bitRateSwitch = (b[1] & 0x40) != 0;
		msg->errorStateIndicator = (b[1] & 0x80) != 0;
		length = FdLengthOfDlc[msg->wireDlc];
	} else {
		length = std::min<size_t>(msg->wireDlc, HeaderDataBytes);
	}

	msg->transmitted = (b[3] & 0x10) != 0;
	msg->error = b[3] >= 0x20;
	msg->errorBit5 = (b[3] & 0x20) != 0;
	msg->errorBit6 = (b[3] & 0x40) != 0;
	msg->errorBit7 = (b[3] & 0x80) != 0;
	msg->description = littleendian::Read<uint16_t>(b, 14);

	// Extended frames flag a remote request in byte 5, standard ones in byte 0. Such a frame
	// carries no data, so the requested length is kept as that many zero bytes.
	if (((b[5] & 0x02) && (b[0] & 0x01)) || (b[0] & 0x03) == 0x02) {
		msg->remote = true;
		msg->data.assign(length, 0);
	} else {
		// A classic record always holds its up to 8 bytes inside the header;
		// only the FD bytes past the eighth need the record to be longer.
		const size_t inHeader = std::min(length, HeaderDataBytes);
		const size_t afterHeader = length - inHeader;
		if (afterHeader > 0 && b.size() < FdDataOffset + afterHeader)
			return nullptr;
		// The header is read: its buffer takes the data, moved to the front.
		std::copy(b.begin() + HeaderDataOffset, b.begin() + HeaderDataOffset + inHeader, b.begin());
		// This copy has to come second: it writes from index 8, over header bytes 8 to 13 that the
		// first copy still needs to read.
		std::copy(b.begin() + FdDataOffset, b.begin() + FdDataOffset + afterHeader, b.begin() + inHeader);
		b.resize(length);
		msg->data = std::move(b);
	}
	return msg;
}

bool HardwareCANPacket::EncodeFromMessage(const CANMessage& message, std::vector<uint8_t>& out,
                                          const EventReporter& report) {
	if (message.canFd && message.remote) {
		Report(report, APIEvent::Type::RTRNotSupported);
		return false;
	}
	auto dlcFromLength = CAN_LengthToDLC(message.data.size(), message.canFd);
	if (!dlcFromLength) {
		Report(report, APIEvent::Type::MessageMaxLengthExceeded);
		return false;
	}
	uint8_t dlc = *dlcFromLength;
	// A wireDlc of 0 leaves the computed DLC in place. A larger DLC than needed may add padding,
	// but one too small for the data is refused.
	if (message.wireDlc != 0) {
		if (message.wireDlc > 15 || message.wireDlc < dlc) {
			Report(report, APIEvent::Type::MessageMaxLengthExceeded);
			return false;
		}
		dlc = message.wireDlc;
	}

	size_t paddedLength;
	if (dlc <= 8)
		paddedLength = dlc;
	else if (!message.canFd)
		paddedLength = 8; // a classic DLC above 8 still means 8 bytes
	else
		paddedLength = FdLengthOfDlc[dlc];
	// The DLC was checked to hold the data, so the difference cannot go below 0. Ten FD bytes take
	// DLC 9, a length of 12 and 2 bytes of padding.
	const uint8_t padding = uint8_t(paddedLength - message.data.size());

	const size_t start = out.size();
	out.push_back(uint8_t(message.network.getNetID()) & 0x0F);
	out.push_back(uint8_t(message.description >> 8));
	out.push_back(uint8_t(message.description));

	const uint32_t id = message.arbitrationId;
	if (message.extended) {
		if (id > 0x1FFFFFFF) {
			Report(report, APIEvent::Type::MessageFormattingError);
			return false;
		}
		out.push_back(uint8_t(id >> 21));
		// Identifier bits 18 to 20 go to the top three bits and bits 16 and 17 to the bottom two,
		// with 0x08 set between them. 0x12345678 is sent as 0x91, 0xA8, 0x56, 0x78.
		out.push_back(uint8_t(((id >> 13) & 0xE0) | 0x08 | ((id >> 16) & 0x03)));
		out.push_back(uint8_t(id >> 8));
		out.push_back(uint8_t(id));
	} else {
		if (id > 0x7FF) {
			Report(report, APIEvent::Type::MessageFormattingError);
			return false;
		}
		out.push_back(uint8_t(id >> 3));
		out.push_back(uint8_t(id << 5));
	}

	if (message.canFd) {
		out.push_back(0x0F);
		out.push_back(uint8_t((message.bitRateSwitch ? 0x80 : 0x00) | dlc));
	} else {
		out.push_back(uint8_t((message.remote ? 0x40 : 0x00) | dlc));
	}

	out.insert(out.end(), message.data.begin(), message.data.end());
	out.insert(out.end(), padding, 0);

	// The high nibble holds the record's length modulo 16.
	out[start] = uint8_t(out[start] | ((out.size() - start) << 4));
	return true;
}

} // namespace velnor
