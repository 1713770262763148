/*
 * Checks the message type first and the bit second, because the cast to ResetStatusMessage is
 * valid only for that type.
 */
#include "velnor/device/onlinestatusfilter.h"

#include "velnor/communication/message/resetstatusmessage.h"

namespace velnor {

OnlineStatusFilter::OnlineStatusFilter() : MessageFilter(Message::Type::ResetStatus) {}

bool OnlineStatusFilter::match(const std::shared_ptr<Message>& message) const {
	return MessageFilter::match(message) && static_cast<const ResetStatusMessage&>(*message).byte4Bit1;
}

} // namespace velnor
