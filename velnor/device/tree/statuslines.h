#pragma once

#include "velnor/communication/message/message.h"
#include "velnor/device/device.h"

#include <cstddef>
#include <initializer_list>
#include <optional>

namespace velnor {

// One input/output line a model's device-status record reports: the record
// byte, true when not 0, and the device member it sets.
struct StatusLine {
	size_t byte;
	std::optional<bool> Device::*line;
};

// Sets every listed line from the record under the IO lock, all from the same
// record; a record shorter than `minimumLength` changes nothing.
void StoreStatusLines(Device& device, const RawMessage& record, size_t minimumLength,
                      std::initializer_list<StatusLine> lines);

} // namespace velnor
