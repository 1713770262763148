#pragma once

#include "velnor/communication/message/message.h"
#include "velnor/communication/message/network.h"

#include <memory>

namespace velnor {

// Decides which messages a receiver wants, by message type, network type and NetID. Each criterion has a wildcard:
// message type Invalid, network type Any, NetID ANY.
class MessageFilter {
public:
	// All wildcards: every bus frame and every message without a network, but no internal message.
	MessageFilter() = default;
	// Every message on that network. The network type is the plain reading of the NetID, so that the internal
	// channels inside the VNET range stay internal; internal messages pass exactly when the network is internal.
	MessageFilter(Network::NetID netid);
	// Every message of that type, whatever its network, internal ones included.
	MessageFilter(Message::Type messageType);
	virtual ~MessageFilter() = default;

	virtual bool match(const std::shared_ptr<Message>& message) const;

	// Let internal messages, and messages on internal networks, pass where the type or network type is a wildcard.
	bool includeInternalInAny = false;
	Message::Type messageType = Message::Type::Invalid;
	Network::Type networkType = Network::Type::Any;
	Network::NetID netid = Network::NetID::ANY;

private:
	bool matchNetwork(const Network& network) const;
};

} // namespace velnor
