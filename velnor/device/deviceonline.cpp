#include "velnor/device/device.h"
#include "velnor/device/deviceextension.h"
#include "velnor/device/onlinestatusfilter.h"

#include <chrono>

namespace velnor {

namespace {

constexpr uint32_t EnableTimeoutMs = 5000;
constexpr std::chrono::seconds OnlineConfirmationLimit(5);
constexpr std::chrono::milliseconds StatusRequestTimeout(100);
constexpr std::chrono::milliseconds KeepAlivePeriod(1250);

} // namespace

bool Device::goOnline() {
	if (!enableNetworkCommunication(true, EnableTimeoutMs))
		return false;
	const auto start = std::chrono::steady_clock::now();

	ledState = LEDStateOnline;
	updateLEDState();

	// The internal handler, registered first, has stored every status record
	// before a request's wait sees it, so the stored record is what counts.
	static const auto onlineStatus = std::make_shared<OnlineStatusFilter>();
	while (std::chrono::steady_clock::now() - start < OnlineConfirmationLimit) {
		const auto status = getLatestResetStatus();
		if (status && status->byte4Bit1)
			break;
		bool sent = true;
		com->waitForMessageSync(
		    [&] {
			    sent = com->sendCommand(Command::RequestStatusUpdate);
			    return sent;
		    },
		    onlineStatus, StatusRequestTimeout);
		if (!sent)
			return false;
	}
	// A device that never confirms is taken online all the same.

	// A second goOnline registers its lock callback anew; the earlier one
	// would otherwise stay registered for good.
	if (networkMutexCallbackId) {
		com->removeMessageCallback(*networkMutexCallbackId);
		networkMutexCallbackId.reset();
	}
	if (networkMutexCapable)
		lockNetworksForOnline();

	static const std::vector<uint8_t> timeoutBytes = {0x88, 0x13, 0x00, 0x00}; // u32 5000
	// A keep-alive that could not be written is tried again next period: one
	// lost write must not let the device time its host out while online.
	// Going offline ends it.
	auto previous = std::move(keepAlive);
	keepAlive = std::make_unique<Periodic>(
	    [this] {
		    com->sendCommand(Command::NetworkCommunicationKeepAlive, timeoutBytes);
		    return true;
	    },
	    KeepAlivePeriod);
	previous.reset();

	online = true;
	forEachExtension([](const std::shared_ptr<DeviceExtension>& extension) {
		extension->onGoOnline();
		return true;
	});
	return true;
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
		if (transmitClientId()) {
			unlockNetworksForOffline();
			setClientId(std::nullopt);
		}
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
