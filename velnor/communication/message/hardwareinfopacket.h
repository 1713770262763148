#pragma once

#include "velnor/communication/message/hardwareinfo.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

class HardwareInfoPacket {
public:
	// The MAIN51 reply from its command byte 0xB7 on; null when shorter than
	// its 11 bytes.
	static std::shared_ptr<HardwareInfo> DecodeToMessage(const std::vector<uint8_t>& bytes);
};

} // namespace velnor
