#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/command.h"
#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <span>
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
	bool encodeFrame(const Packetizer& packetizer, std::vector<uint8_t>& result, const Frame& frame);
	// A frame whose codec appends its record after the network long header.
	template <typename MessageClass, typename Codec>
	bool encodeAppended(const Packetizer& packetizer, std::vector<uint8_t>& result, const Frame& frame);
	// [(n << 4) | nibble][prefix][body], n the bytes after the header byte.
	bool wrapShort(const Packetizer& packetizer, std::vector<uint8_t>& result, uint8_t nibble,
	               std::span<const uint8_t> prefix, std::span<const uint8_t> body) const;
	bool wrapCommandLong(const Packetizer& packetizer, std::vector<uint8_t>& result, uint8_t command,
	                     std::span<const uint8_t> payload) const;
	// `result` holds room for the network long header, then the payload.
	bool finishNetworkLong(const Packetizer& packetizer, std::vector<uint8_t>& result, Network::NetID netid) const;
	bool fail(APIEvent::Type type) const;

	EventReporter report;
};

} // namespace velnor
