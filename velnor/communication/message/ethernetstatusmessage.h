#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <span>

namespace velnor {

// The link state of one Ethernet or automotive Ethernet network, sent unasked
// by the device inside an internal CAN record.
class EthernetStatusMessage : public Message {
public:
	enum class LinkSpeed : uint32_t {
		Auto = 0,
		Speed10M = 1,
		Speed100M = 2,
		Speed1G = 3,
		Speed2_5G = 4,
		Speed5G = 5,
		Speed10G = 6,
	};
	enum class LinkMode : uint32_t {
		Auto = 0,
		Master = 1,
		Slave = 2,
		Invalid = 3,
		// Standard Ethernet without a master or slave role.
		None = 4,
	};

	EthernetStatusMessage() : Message(Type::EthernetStatus) {}

	Network network;
	bool linkUp = false;
	LinkSpeed speed = LinkSpeed::Auto;
	bool replyFlag2 = false;
	LinkMode mode = LinkMode::Auto;

	// Takes the data bytes of the CAN record. Null for a record under 6 bytes,
	// a network that is not Ethernet, or a speed or mode byte out of range.
	static std::shared_ptr<EthernetStatusMessage> DecodeToMessage(std::span<const uint8_t> record);
};

} // namespace velnor
