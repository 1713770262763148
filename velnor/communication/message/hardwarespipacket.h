#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/spimessage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

class HardwareSPIPacket {
public:
	// Null for a record of 32 bytes or fewer.
	static std::shared_ptr<SPIMessage> DecodeToMessage(const std::vector<uint8_t>& bytes);
	// Makes `out` exactly the transmit record: a whole command long form
	// carrying the SPI transmit extended command, ready to be wrapped.
	static bool EncodeFromMessage(const SPIMessage& message, std::vector<uint8_t>& out, const EventReporter& report);
	// Bytes of the transmit record for `words` payload words.
	static constexpr size_t TransmitSize(size_t words) { return 44 + 4 * words; }
};

} // namespace velnor
