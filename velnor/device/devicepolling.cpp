#include "velnor/device/device.h"

namespace velnor {

bool Device::disableMessagePolling() {
	if (pollingCallbackId == 0) {
		report(APIEvent::Type::DeviceNotCurrentlyPolling, APIEvent::Severity::Error);
		return false;
	}
	const bool removed = com->removeMessageCallback(pollingCallbackId);
	pollingCallbackId = 0;
	return removed;
}

} // namespace velnor
