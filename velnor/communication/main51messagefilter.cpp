#include "velnor/communication/main51messagefilter.h"

#include "velnor/communication/message/main51message.h"

namespace velnor {

Main51MessageFilter::Main51MessageFilter(Command replyTo) : command(static_cast<uint8_t>(replyTo)) {
	// The replies arrive on internal networks, so the base part lets
	// everything through and the command byte decides.
	includeInternalInAny = true;
	messageType = Message::Type::Invalid;
	networkType = Network::Type::Any;
	netid = Network::NetID::ANY;
}

bool Main51MessageFilter::match(const std::shared_ptr<Message>& message) const {
	if (!MessageFilter::match(message))
		return false;
	const auto* reply = dynamic_cast<const Main51Message*>(message.get());
	if (reply == nullptr)
		return false;
	return command == AnyCommand || reply->command == command;
}

} // namespace velnor
