#pragma once

#include "velnor/communication/message/componentversionsmessage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

class ComponentVersionPacket {
public:
	// The whole extended reply from its command id on: [u16 id][u16 length]
	// [u16 count][16-byte entries]. Null when the count or the entries it
	// announces are cut off; a count of 0 is a valid reply without entries.
	static std::shared_ptr<ComponentVersionsMessage> DecodeToMessage(const std::vector<uint8_t>& bytes);
};

} // namespace velnor
