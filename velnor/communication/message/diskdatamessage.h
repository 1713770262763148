#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

// Blocks of the device's disk, sent in answer to a disk extraction. The
// payload is large, so it is moved in rather than copied.
class DiskDataMessage : public RawMessage {
public:
	explicit DiskDataMessage(std::vector<uint8_t>&& payload);

	static std::shared_ptr<DiskDataMessage> DecodeToMessage(std::vector<uint8_t>&& payload);
};

} // namespace velnor
