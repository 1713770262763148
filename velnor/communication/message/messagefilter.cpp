/*
 * Tests a message in two steps: match checks its type, then matchNetwork checks its network if the
 * type carries one. Both must agree, and includeInternalInAny governs the wildcards in both. A
 * message tested without a network passes when network type and NetID are both wildcards.
 */
#include "velnor/communication/message/messagefilter.h"

namespace velnor {

namespace {

bool IsInternal(Message::Type type) {
	return (static_cast<uint16_t>(type) & 0x8000) != 0;
}

// The kinds whose objects are RawMessages and whose network is therefore part of the test.
bool CarriesNetwork(Message::Type type) {
	switch (type) {
		case Message::Type::Frame:
		case Message::Type::RawMessage:
		case Message::Type::ReadSettings:
		case Message::Type::Main51:
			return true;
		default:
			return false;
	}
}

} // namespace

MessageFilter::MessageFilter(Network::NetID id) : networkType(Network::GetTypeOfNetID(id, false)), netid(id) {
	includeInternalInAny = networkType == Network::Type::Internal;
}

// The flag is needed although the type is named: without it matchNetwork would refuse a Main51
// message, whose network is internal.
MessageFilter::MessageFilter(Message::Type type) : includeInternalInAny(true), messageType(type) {}

bool MessageFilter::match(const std::shared_ptr<Message>& message) const {
	if (!message)
		return false;
	const auto type = message->type;
	if (messageType != Message::Type::Invalid) {
		if (type != messageType)
			return false;
	} else if (IsInternal(type) && !includeInternalInAny && type != Message::Type::Invalid) {
		return false;
	}

	const auto* raw = CarriesNetwork(type) ? message->asRawMessage() : nullptr;
	if (raw == nullptr) // no network of its own
		return networkType == Network::Type::Any && netid == Network::NetID::ANY;
	return matchNetwork(raw->network);
}

bool MessageFilter::matchNetwork(const Network& network) const {
	const bool netidMatches = netid == Network::NetID::ANY || netid == network.getNetID();
	if (networkType == Network::Type::Any) {
		if (network.getType() == Network::Type::Internal && !includeInternalInAny)
			return false;
		return netidMatches;
	}
	// A named network type needs no flag, so naming Internal already lets internal networks pass.
	return networkType == network.getType() && netidMatches;
}

} // namespace velnor
