#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>

namespace velnor {

// Reply to GetHardwareInfo. Fields named after their byte position are
// carried without meaning.
class HardwareInfo : public Message {
public:
	struct Revision {
		uint8_t major = 0;
		uint8_t minor = 0;

		bool operator==(const Revision&) const = default;
	};

	HardwareInfo() : Message(Type::HardwareInfo) {}

	uint32_t replyWord2 = 0;
	uint8_t replyByte6 = 0;
	uint8_t replyByte7 = 0;
	Revision hardwareRevision;
};

} // namespace velnor
