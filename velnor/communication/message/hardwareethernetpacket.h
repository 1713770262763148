#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/ethernetmessage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

class HardwareEthernetPacket {
public:
	// Null for a record shorter than the frame length it declares. The
	// record's buffer becomes the frame's data, so a caller done with it
	// moves it in.
	static std::shared_ptr<EthernetMessage> DecodeToMessage(std::vector<uint8_t> bytes);
	// Replaces the contents of `out` with the transmit record of `message`,
	// padded to the Ethernet minimum unless `noPadding` is set.
	static bool EncodeFromMessage(const EthernetMessage& message, std::vector<uint8_t>& out,
	                              const EventReporter& report);
};

} // namespace velnor
