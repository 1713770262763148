#pragma once

#include "velnor/api/event.h"

#include <cstdint>
#include <optional>

namespace velnor::Disk {

// The event of a block transfer that failed (came back empty or short): the
// time ran out, or later blocks failed after earlier ones went through, or
// the very first transfer gave nothing or too little.
inline APIEvent::Type BlockFailureEvent(bool timeSpent, bool blockSucceeded, const std::optional<uint64_t>& result) {
	if (timeSpent)
		return APIEvent::Type::Timeout;
	if (blockSucceeded)
		return APIEvent::Type::RequestedLengthExceedsDisk;
	if (!result || *result == 0)
		return APIEvent::Type::ParameterOutOfRange;
	return APIEvent::Type::RequestedLengthExceedsDisk;
}

} // namespace velnor::Disk
