#pragma once

#include "velnor/communication/message/supportedfeaturesmessage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

class SupportedFeaturesPacket {
public:
	// The whole extended reply from its command id on: [u16 id][u16 length]
	// [u16 version 1][u16 bit count][u32 words of feature bits]. Null for
	// another version or when the words the bit count needs are cut off; a
	// bit count of 0 is a valid reply without features.
	static std::shared_ptr<SupportedFeaturesMessage> DecodeToMessage(const std::vector<uint8_t>& bytes);
};

} // namespace velnor
