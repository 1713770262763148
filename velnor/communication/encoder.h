#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/command.h"
#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

class Packetizer;

// Turns messages and commands into the bytes that go to the driver: builds the
// host packet header (short, command long or network long form) and lets the
// packetizer add checksum, sync byte and pad. Refusals are reported as events.
class Encoder {
public:
	explicit Encoder(EventReporter report);

	// True: `result` holds the wrapped packet. The message is left as it is.
	bool encode(const Packetizer& packetizer, std::vector<uint8_t>& result, const std::shared_ptr<Message>& message);
	bool encode(const Packetizer& packetizer, std::vector<uint8_t>& result, Command cmd,
	            std::vector<uint8_t> arguments = {});

	bool allowCANFD = false;
	bool allowPhyRegisters = false;

private:
	EventReporter report;
};

} // namespace velnor
