#include "velnor/device/device.h"
#include "velnor/device/deviceextension.h"

namespace velnor {

void Device::addExtension(std::shared_ptr<DeviceExtension>&& extension) {
	std::lock_guard<std::mutex> lock(extensionsMutex);
	extensions.push_back(std::move(extension));
}

std::shared_ptr<DeviceExtension> Device::getExtension(const std::string& name) const {
	std::lock_guard<std::mutex> lock(extensionsMutex);
	for (const auto& extension : extensions) {
		if (name == extension->getName())
			return extension;
	}
	return nullptr;
}

void Device::forEachExtension(std::function<bool(const std::shared_ptr<DeviceExtension>&)> fn) {
	std::vector<std::shared_ptr<DeviceExtension>> copy;
	{
		std::lock_guard<std::mutex> lock(extensionsMutex);
		copy = extensions;
	}
	for (const auto& extension : copy) {
		if (!fn(extension))
			break;
	}
}

} // namespace velnor
