#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <span>

namespace velnor {

// The state of the device's script engine. The names match the keys of the
// device's script status.
class ScriptStatusMessage : public Message {
public:
	ScriptStatusMessage() : Message(Type::ScriptStatus) {}

	bool replyFlag1 = false;
	bool scrivoRunning = false;
	uint32_t replyWord4 = 0;
	uint32_t replyWord8 = 0;
	uint32_t replyWord12 = 0;
	uint32_t replyWord16 = 0;
	uint32_t replyWord20 = 0;
	// The last sector of the script's log area.
	uint32_t lastSector = 0;
	uint32_t replyWord28 = 0;
	uint64_t replyQuad32 = 0;
	uint16_t replyHalf44 = 0;
	uint16_t scrivoVersion = 0;
	uint16_t replyHalf48 = 0;
	uint8_t replyByte58 = 0;
	uint8_t replyByte59 = 0;
	uint16_t replyHalf62 = 0;
};

class ScriptStatus {
public:
	// Null unless the payload is exactly one status reply (66 bytes).
	static std::shared_ptr<ScriptStatusMessage> DecodeToMessage(std::span<const uint8_t> payload);
};

} // namespace velnor
