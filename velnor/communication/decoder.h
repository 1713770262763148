#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/hardwareiso9141packet.h"
#include "velnor/communication/message/message.h"

#include <cstdint>
#include <map>
#include <memory>

namespace velnor {

struct Packet;

// Turns one framed packet into its message: bus records through their codecs
// (timestamps scaled from device ticks to nanoseconds), the device's internal
// replies by NetID, extended replies by their command id. Used by one thread
// at a time.
class Decoder {
public:
	explicit Decoder(EventReporter report);

	// True: `result` holds the message. False: nothing to deliver, and an event
	// may have been reported. The packet may be changed: the payload of disk
	// data and Ethernet records is moved out of it, and an old-format
	// wrapper is unwrapped in place.
	bool decode(std::shared_ptr<Message>& result, const std::shared_ptr<Packet>& packet);

	static uint64_t GetUInt64FromLEBytes(const uint8_t* bytes);

	// Nanoseconds per device tick; the models with a 10 ns tick change it.
	uint16_t timestampMultiplier = 25;

private:
	bool decodeISO9141(std::shared_ptr<Message>& result, const Packet& packet);
	bool decodeInternal(std::shared_ptr<Message>& result, const std::shared_ptr<Packet>& packet);
	bool decodeExtended(std::shared_ptr<Message>& result, const Packet& packet);
	bool decodeProtobuf(std::shared_ptr<Message>& result, const Packet& packet);
	// Hands on a codec's message, or reports that the codec gave none.
	bool deliver(std::shared_ptr<Message>& result, std::shared_ptr<Message> message, APIEvent::Severity severity) const;
	// A bus message: the packet's network, timestamp scaled to nanoseconds.
	bool deliverBus(std::shared_ptr<Message>& result, std::shared_ptr<RawMessage> message, const Packet& packet) const;
	bool fail(APIEvent::Severity severity) const;

	EventReporter report;
	// One reassembly per network, so that records of two K-lines whose
	// messages interleave are never joined into one message.
	std::map<Network::NetID, HardwareISO9141Packet::Decoder> iso9141Reassembly;
};

} // namespace velnor
