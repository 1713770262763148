#include "velnor/communication/message/logicaldiskinfopacket.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor {

std::shared_ptr<LogicalDiskInfoMessage> LogicalDiskInfoPacket::DecodeToMessage(const std::vector<uint8_t>& bytes) {
	if (bytes.size() < 14)
		return nullptr;
	auto message = std::make_shared<LogicalDiskInfoMessage>();
	message->connected = ReadU16LE(bytes, 0) != 0;
	message->replyWord2 = ReadU32LE(bytes, 2);
	message->replyWord6 = ReadU32LE(bytes, 6);
	message->replyWord10 = ReadU32LE(bytes, 10);
	return message;
}

} // namespace velnor
