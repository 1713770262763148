/*
 * Decodes the logical disk reply at fixed offsets: a 16-bit connected word, then three 32-bit
 * words at 2, 6 and 10. Bytes past the fourteenth are ignored, so longer replies still decode.
 */
#include "velnor/communication/message/logicaldiskinfopacket.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor {

std::shared_ptr<LogicalDiskInfoMessage> LogicalDiskInfoPacket::DecodeToMessage(const std::vector<uint8_t>& bytes) {
	if (bytes.size() < 14)
		return nullptr;
	auto message = std::make_shared<LogicalDiskInfoMessage>();
	message->connected = littleendian::Read<uint16_t>(bytes, 0) != 0;
	message->replyWord2 = littleendian::Read<uint32_t>(bytes, 2);
	message->replyWord6 = littleendian::Read<uint32_t>(bytes, 6);
	message->replyWord10 = littleendian::Read<uint32_t>(bytes, 10);
	return message;
}

} // namespace velnor
