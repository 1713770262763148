#pragma once

#include "velnor/communication/message/extendedresponsemessage.h"
#include "velnor/communication/message/messagefilter.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace velnor {

// The reply to one extended command, optionally with one return code.
class ExtendedResponseFilter : public MessageFilter {
public:
	explicit ExtendedResponseFilter(ExtendedCommand command);

	bool match(const std::shared_ptr<Message>& message) const override;

	std::optional<uint16_t> command;
	std::optional<int32_t> responseCode;
};

} // namespace velnor
