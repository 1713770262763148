/*
 * Decodes the serial-number reply, whose fields follow one another after a first byte that is not
 * read. The serial is required; the MAC address and the board serial are each copied and flagged
 * if the payload reaches far enough.
 */
#include "velnor/communication/message/serialnumbermessage.h"

#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/serialnumber.h"

#include <algorithm>

namespace velnor {

namespace {

constexpr uint8_t RequestSerialNumber = 0xA1;

constexpr size_t SerialOffset = 1;
constexpr size_t SerialSize = 8;
constexpr size_t MacOffset = SerialOffset + SerialSize;
// The offsets build on each other: the MAC starts at 1 + 8 = 9 and the board serial at 9 + 6 = 15,
// so a full reply has at least 31 bytes.
constexpr size_t BoardSerialOffset = MacOffset + 6;

} // namespace

SerialNumberMessage::SerialNumberMessage() {
	command = RequestSerialNumber;
}

std::shared_ptr<SerialNumberMessage> SerialNumberMessage::DecodeToMessage(std::span<const uint8_t> payload) {
	if (!littleendian::Holds(payload, SerialOffset, SerialSize))
		return nullptr;
	auto message = std::make_shared<SerialNumberMessage>();
	// The device sends a u64, but serial numbers are 32-bit: the high half is unused.
	const auto serial = littleendian::Read<uint64_t>(payload, SerialOffset);
	// The number becomes text here: 16796160 gives "0A0000".
	message->serial = SerialNumToString(static_cast<uint32_t>(serial));
	if (littleendian::Holds(payload, MacOffset, message->mac.size())) {
		std::copy_n(payload.begin() + MacOffset, message->mac.size(), message->mac.begin());
		message->hasMac = true;
	}
	// This range lies behind the MAC, so a message with a board serial also has a MAC.
	if (littleendian::Holds(payload, BoardSerialOffset, message->boardSerial.size())) {
		std::copy_n(payload.begin() + BoardSerialOffset, message->boardSerial.size(), message->boardSerial.begin());
		message->hasBoardSerial = true;
	}
	return message;
}

} // namespace velnor
