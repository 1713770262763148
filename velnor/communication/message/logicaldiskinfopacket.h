#pragma once

#include "velnor/communication/message/logicaldiskinfomessage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

class LogicalDiskInfoPacket {
public:
	// The payload on LOGICAL_DISK_INFORMATION; null when shorter than its 14
	// bytes.
	static std::shared_ptr<LogicalDiskInfoMessage> DecodeToMessage(const std::vector<uint8_t>& bytes);
};

} // namespace velnor
