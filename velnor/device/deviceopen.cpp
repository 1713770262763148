#include "velnor/api/eventmanager.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/device/device.h"
#include "velnor/device/deviceextension.h"
#include "velnor/device/tree/idevicesettings.h"

#include <chrono>
#include <thread>

namespace velnor {

namespace {

constexpr std::chrono::milliseconds requestTimeout(50);
constexpr int serialNumberAttempts = 8;

bool IsDaemonError(APIEvent::Type type) {
	const auto code = static_cast<uint32_t>(type);
	return code >= 0x6000 && code < 0x7000;
}

} // namespace

bool Device::open(OpenFlags flags, OpenStatusHandler handler) {
	if (!com)
		return failWithoutCommunication();
	if (!com->open())
		return false;

	APIEvent::Type attempt = attemptToBeginCommunication();
	if (attempt != APIEvent::Type::NoErrorFound) {
		bool retry = false;
		forEachExtension([&](const std::shared_ptr<DeviceExtension>& extension) {
			if (extension->onDeviceCommunicationDead(flags, handler))
				retry = true;
			return true;
		});
		if (!retry)
			return failOpen(attempt);
		attempt = attemptToBeginCommunication();
		if (attempt != APIEvent::Type::NoErrorFound)
			return failOpen(attempt);
	}

	bool refused = false;
	forEachExtension([&](const std::shared_ptr<DeviceExtension>& extension) {
		refused = !extension->onDeviceOpen(flags, handler);
		return !refused;
	});
	// An open that is refused here must not leave the communication object
	// open, or the next open would fail as already open without a reason.
	if (refused)
		return failOpen(APIEvent::Type::Unknown);

	refreshComponentVersions();

	if (settings && !settings->disabled) {
		// Settings problems must not fail the open: they arrive as warnings.
		EventManager& events = EventManager::GetInstance();
		if (events.isDowngradingErrorsOnCurrentThread()) {
			settings->refresh();
		} else {
			events.downgradeErrorsOnCurrentThread();
			settings->refresh();
			events.cancelErrorDowngradingOnCurrentThread();
		}
	}

	auto everything = std::make_shared<MessageFilter>();
	everything->includeInternalInAny = true;
	internalCallbackId = com->addMessageCallback(std::make_shared<MessageCallback>(
	    [this](std::shared_ptr<Message> message) { handleInternalMessage(std::move(message)); }, everything));

	if (heartbeatThread.joinable())
		heartbeatThread.join();
	stopHeartbeat = false;
	// The event of a silent device names it; the name is taken here, on the
	// owner's thread, because the product name is a virtual call and the
	// owner may be destroying the device by the time the heartbeat reports.
	heartbeatThread = std::thread(&Device::heartbeatBody, this, describe());

	// Subscriptions of an earlier connection end here.
	if (supportsLiveData())
		clearAllLiveData();
	return true;
}

bool Device::failWithoutCommunication() {
	if (report)
		report(APIEvent::Type::Unknown, APIEvent::Severity::Error);
	else
		EventManager::GetInstance().add(
		    APIEvent(APIEvent::Type::Unknown, APIEvent::Severity::Error, this, describe(), serialText()));
	return false;
}

bool Device::failOpen(APIEvent::Type reason) {
	com->close();
	report(reason, APIEvent::Severity::Error);
	return false;
}

APIEvent::Type Device::attemptToBeginCommunication() {
	appVersions.clear();

	if (!afterCommunicationOpen())
		return getCommunicationNotEstablishedError();

	// The device starts offline.
	if (!enableNetworkCommunication(false, 0)) {
		// A daemon that refused its lock or answered nonsense has said why;
		// that says more than the device's "no communication".
		const APIEvent refusal = EventManager::GetInstance().getLastError();
		if (IsDaemonError(refusal.getType()))
			return refusal.getType();
		return getCommunicationNotEstablishedError();
	}

	std::this_thread::sleep_for(std::chrono::milliseconds(10));

	std::shared_ptr<SerialNumberMessage> serial;
	for (int i = 0; i < serialNumberAttempts && !serial; i++)
		serial = com->getSerialNumberSync(requestTimeout);
	if (!serial)
		return getCommunicationNotEstablishedError();
	if (serial->serial != serialText())
		return APIEvent::Type::IncorrectSerialNumber;

	auto versions = com->getVersionsSync(requestTimeout);
	if (!versions)
		return getCommunicationNotEstablishedError();
	appVersions = std::move(*versions);

	if (supportsComponentVersions()) {
		if (auto components = com->getComponentVersionsSync(requestTimeout))
			componentVersions = std::move(*components);
		else
			report(APIEvent::Type::NotSupported, APIEvent::Severity::Warning);
	}

	return APIEvent::Type::NoErrorFound;
}

APIEvent::Type Device::getCommunicationNotEstablishedError() {
	if (firmwareUpdateSupported()) {
		return requiresVehiclePower() ? APIEvent::Type::CommunicationNotEstablished12VPowerOnly
		                              : APIEvent::Type::CommunicationNotEstablishedPowerOnly;
	}
	return requiresVehiclePower() ? APIEvent::Type::CommunicationNotEstablished12V
	                              : APIEvent::Type::CommunicationNotEstablished;
}

bool Device::firmwareUpdateSupported() {
	bool provided = false;
	forEachExtension([&](const std::shared_ptr<DeviceExtension>& extension) {
		provided = extension->providesFirmware();
		return !provided;
	});
	return provided;
}

bool Device::enableNetworkCommunication(bool enable, uint32_t timeout) {
	bool sendMessage = false;
	if (!com->driver->enableCommunication(enable, sendMessage))
		return false;
	// Other clients of a shared device keep its networks enabled.
	if (!sendMessage)
		return true;
	std::vector<uint8_t> arguments;
	littleendian::Append(arguments, uint32_t(enable ? 1 : 0));
	littleendian::Append(arguments, uint32_t(timeout));
	return com->sendCommand(Command::EnableNetworkCommunication, std::move(arguments));
}

void Device::updateLEDState() {
	com->sendCommand(Command::UpdateLEDState, std::vector<uint8_t>{ledState});
}

bool Device::close() {
	if (!com)
		return failWithoutCommunication();
	// The heartbeat ends by itself once it sees this; it is not joined here
	// because it may be the thread running this close. Raised before the
	// close lock, so a heartbeat about to close a silent device leaves it to
	// this close.
	stopHeartbeat = true;
	wakeHeartbeat();
	std::lock_guard<std::recursive_mutex> closing(closeMutex);

	if (pollingCallbackId != 0)
		disableMessagePolling();
	if (isOnline())
		goOffline();

	if (internalCallbackId != 0)
		com->removeMessageCallback(internalCallbackId);
	internalCallbackId = 0;

	forEachExtension([](const std::shared_ptr<DeviceExtension>& extension) {
		extension->onDeviceClose();
		return true;
	});

	return com->close();
}

} // namespace velnor
