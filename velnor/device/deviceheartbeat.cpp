#include "velnor/api/eventmanager.h"
#include "velnor/device/device.h"
#include "velnor/device/deviceextension.h"

#include <chrono>
#include <thread>

namespace velnor {

void Device::heartbeatBody() {
	EventManager::GetInstance().downgradeErrorsOnCurrentThread();
	while (!stopHeartbeat)
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::function<void()> Device::suppressDisconnects() {
	{
		std::lock_guard<std::mutex> lock(heartbeatMutex);
		disconnectSuppressionCount++;
	}
	return [this] {
		std::lock_guard<std::mutex> lock(heartbeatMutex);
		disconnectSuppressionCount--;
	};
}

std::shared_ptr<ResetStatusMessage> Device::getLatestResetStatus() const {
	std::lock_guard<std::mutex> lock(latestResetStatusMutex);
	return latestResetStatus;
}

void Device::handleInternalMessage(std::shared_ptr<Message> message) {
	if (message->type == Message::Type::ResetStatus) {
		std::lock_guard<std::mutex> lock(latestResetStatusMutex);
		latestResetStatus = std::static_pointer_cast<ResetStatusMessage>(message);
	} else if (message->type == Message::Type::RawMessage) {
		auto raw = std::static_pointer_cast<RawMessage>(message);
		if (raw->network.getNetID() == Network::NetID::DEVICE_STATUS)
			handleDeviceStatus(raw);
	}
	forEachExtension([&](const std::shared_ptr<DeviceExtension>& extension) {
		extension->handleMessage(message);
		return true;
	});
}

} // namespace velnor
