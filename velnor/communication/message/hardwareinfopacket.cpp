/*
 * Turns a hardware-info reply into a message by reading fixed byte positions; the word at bytes 2
 * to 5 is little-endian, and bytes 0, 1 and 8 are not read.
 */
#include "velnor/communication/message/hardwareinfopacket.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor {

std::shared_ptr<HardwareInfo> HardwareInfoPacket::DecodeToMessage(const std::vector<uint8_t>& bytes) {
	if (bytes.size() < 11)
		return nullptr;
	auto message = std::make_shared<HardwareInfo>();
	message->replyWord2 = littleendian::Read<uint32_t>(bytes, 2);
	message->replyByte6 = bytes[6];
	message->replyByte7 = bytes[7];
	message->hardwareRevision.major = bytes[9];
	message->hardwareRevision.minor = bytes[10];
	return message;
}

} // namespace velnor
