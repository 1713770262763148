#include "velnor/communication/message/extendedresponsefilter.h"

namespace velnor {

ExtendedResponseFilter::ExtendedResponseFilter(ExtendedCommand extendedCommand)
    : MessageFilter(Message::Type::ExtendedResponse), command(static_cast<uint16_t>(extendedCommand)) {}

bool ExtendedResponseFilter::match(const std::shared_ptr<Message>& message) const {
	if (!MessageFilter::match(message))
		return false;
	// The type alone does not make the object one: anything may be built with the ExtendedResponse type.
	const auto* response = dynamic_cast<const ExtendedResponseMessage*>(message.get());
	if (response == nullptr)
		return false;
	if (command && static_cast<uint16_t>(response->command) != *command)
		return false;
	if (responseCode && response->returnCode != *responseCode)
		return false;
	return true;
}

} // namespace velnor
