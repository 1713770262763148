/*
 * Decodes the script status reply by copying fixed offsets of the payload into a new
 * ScriptStatusMessage. The single size check comes first and covers the reads after it, the
 * furthest of which ends at byte 63. replyQuad32 is joined from two words: 1 at byte 32 and 2 at
 * byte 36 give 0x100000002.
 */
#include "velnor/communication/message/scriptstatusmessage.h"

#include "velnor/communication/message/bit.h"
#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

constexpr size_t ReplySize = 66;

} // namespace

std::shared_ptr<ScriptStatusMessage> ScriptStatus::DecodeToMessage(std::span<const uint8_t> payload) {
	if (payload.size() != ReplySize)
		return nullptr;
	using littleendian::Read;
	auto message = std::make_shared<ScriptStatusMessage>();
	message->replyFlag1 = Bit(payload[1], 7);
	message->scrivoRunning = Bit(payload[0], 2);
	message->replyWord4 = Read<uint32_t>(payload, 4);
	message->replyWord8 = Read<uint32_t>(payload, 8);
	message->replyWord12 = Read<uint32_t>(payload, 12);
	message->replyWord16 = Read<uint32_t>(payload, 16);
	message->replyWord20 = Read<uint32_t>(payload, 20);
	message->lastSector = Read<uint32_t>(payload, 24);
	message->replyWord28 = Read<uint32_t>(payload, 28);
	// The device sends this count as two words, the high one first.
	message->replyQuad32 = static_cast<uint64_t>(Read<uint32_t>(payload, 32)) << 32 | Read<uint32_t>(payload, 36);
	// Bytes 40 to 43 are passed over.
	message->replyHalf44 = Read<uint16_t>(payload, 44);
	message->scrivoVersion = Read<uint16_t>(payload, 46);
	message->replyHalf48 = Read<uint16_t>(payload, 48);
	// Bytes 50 to 57 are passed over, and so are 60, 61, 64 and 65.
	message->replyByte58 = payload[58];
	message->replyByte59 = payload[59];
	message->replyHalf62 = Read<uint16_t>(payload, 62);
	return message;
}

} // namespace velnor
