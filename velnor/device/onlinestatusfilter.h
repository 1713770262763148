#pragma once

#include "velnor/communication/message/messagefilter.h"

#include <memory>

namespace velnor {

// Matches a status record that shows network communication enabled
// (byte4Bit1). A status record carries no network, so a filter on its NetID
// would never see one; going online waits with this one instead, which ends
// its wait on the record that confirms and lets the others time out, so the
// requests keep their pace.
class OnlineStatusFilter : public MessageFilter {
public:
	OnlineStatusFilter();
	bool match(const std::shared_ptr<Message>& message) const override;
};

} // namespace velnor
