#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velnor {

// Version of one firmware application.
struct DeviceAppVersion {
	uint8_t major = 0;
	uint8_t minor = 0;

	bool operator==(const DeviceAppVersion&) const = default;
};

// Reply to GetMainVersion or GetSecondaryVersion.
class VersionMessage : public Message {
public:
	explicit VersionMessage(bool secondary) : Message(Type::DeviceVersion), isSecondary(secondary) {}

	// One entry per firmware application; empty where the device reported none.
	std::vector<std::optional<DeviceAppVersion>> versions;
	bool isSecondary;
};

} // namespace velnor
