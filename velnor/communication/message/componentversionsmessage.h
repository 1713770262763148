#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <vector>

namespace velnor {

// One entry of the component-versions reply. Fields named after their byte
// position are carried without meaning.
struct ComponentVersion {
	bool valid = false;
	uint8_t componentByte2 = 0;
	// Compared with a chip's id.
	uint32_t identifier = 0;
	// Major, minor, maintenance and build, one byte each.
	uint32_t version = 0;
	uint32_t componentWord12 = 0;
	uint8_t componentByte1 = 0;

	bool operator==(const ComponentVersion&) const = default;
};

class ComponentVersionsMessage : public Message {
public:
	ComponentVersionsMessage() : Message(Type::ComponentVersions) {}

	// In reply order.
	std::vector<ComponentVersion> versions;
};

} // namespace velnor
