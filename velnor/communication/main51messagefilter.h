#pragma once

#include "velnor/communication/command.h"
#include "velnor/communication/message/message.h"
#include "velnor/communication/message/messagefilter.h"

#include <cstdint>
#include <memory>

namespace velnor {

// Matches the device's replies to one one-byte command: Main51Messages (and
// their subclasses) carrying that command byte. 0xFF matches any command.
class Main51MessageFilter : public MessageFilter {
public:
	static constexpr uint8_t AnyCommand = 0xFF;

	explicit Main51MessageFilter(Command command);
	~Main51MessageFilter() override = default;

	bool match(const std::shared_ptr<Message>& message) const override;

	uint8_t command;
};

} // namespace velnor
