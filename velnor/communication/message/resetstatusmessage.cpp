/*
 * Decodes the status report from fixed offsets into a new ResetStatusMessage: two scaled words,
 * the flag bits of bytes 4 and 5, and two more words if the report is long enough. Bytes 6 to 21
 * must be present but are not read.
 */
#include "velnor/communication/message/resetstatusmessage.h"

#include "velnor/communication/message/bit.h"
#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

constexpr size_t MinimumSize = 22;
constexpr size_t LongReportSize = 26;
constexpr uint32_t ValueScale = 25;

} // namespace

std::shared_ptr<ResetStatusMessage> ResetStatusMessage::DecodeToMessage(std::span<const uint8_t> payload) {
	if (payload.size() < MinimumSize)
		return nullptr;
	auto message = std::make_shared<ResetStatusMessage>();
	// ValueScale makes this a 32-bit product; the largest, 65535 * 25 = 1638375, fits.
	message->value0 = littleendian::Read<uint16_t>(payload, 0) * ValueScale;
	message->value2 = littleendian::Read<uint16_t>(payload, 2) * ValueScale;
	const uint8_t byte4 = payload[4];
	message->byte4Bit0 = Bit(byte4, 0);
	message->byte4Bit1 = Bit(byte4, 1);
	message->byte4Bit2 = Bit(byte4, 2);
	message->byte4Bit3 = Bit(byte4, 3);
	message->byte4Bit4 = Bit(byte4, 4);
	message->byte4Bit5 = Bit(byte4, 5);
	message->byte4Bit6 = Bit(byte4, 6);
	message->byte4Bit7 = Bit(byte4, 7);
	const uint8_t byte5 = payload[5];
	message->byte5Bit1 = Bit(byte5, 1);
	message->byte5Bit2 = Bit(byte5, 2);
	message->byte5Bit3 = Bit(byte5, 3);
	message->byte5Bit4 = Bit(byte5, 4);
	message->byte5Bit5 = Bit(byte5, 5);
	// A report of 22 to 25 bytes leaves both optionals empty, which keeps a missing value apart
	// from a reported 0.
	if (payload.size() >= LongReportSize) {
		message->value22 = littleendian::Read<uint16_t>(payload, 22);
		message->value24 = littleendian::Read<uint16_t>(payload, 24);
	}
	return message;
}

} // namespace velnor
