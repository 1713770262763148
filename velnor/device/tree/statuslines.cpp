/*
 * Turns chosen bytes of one device-status record into the device's optional line flags.
 */
#include "velnor/device/tree/statuslines.h"

#include <mutex>

namespace velnor {

void StoreStatusLines(Device& device, const RawMessage& record, size_t minimumLength,
                      std::initializer_list<StatusLine> lines) {
	// The minimum must exceed each listed byte index, since `at` throws past the end.
	if (record.data.size() < minimumLength)
		return;
	std::lock_guard<std::mutex> lock(device.ioMutex);
	for (const StatusLine& line : lines)
		device.*(line.line) = record.data.at(line.byte) != 0;
}

} // namespace velnor
