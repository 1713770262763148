#include "velnor/device/device.h"
#include "velnor/device/deviceextension.h"

namespace velnor {

bool Device::goOnline() {
	report(APIEvent::Type::NotSupported, APIEvent::Severity::Error);
	return false;
}

bool Device::goOffline() {
	// Stopped and joined before the disable below, so no keep-alive follows it.
	keepAlive.reset();
	if (networkMutexCallbackId) {
		com->removeMessageCallback(*networkMutexCallbackId);
		networkMutexCallbackId.reset();
	}
	forEachExtension([](const std::shared_ptr<DeviceExtension>& extension) {
		extension->onGoOffline();
		return true;
	});
	if (!isDisconnected()) {
		if (!enableNetworkCommunication(false, 0))
			return false;
		const auto status = getLatestResetStatus();
		ledState = status && status->byte4Bit2 ? LEDStateOfflineStatusBit2 : LEDStateOffline;
		updateLEDState();
	}
	online = false;
	return true;
}

} // namespace velnor
