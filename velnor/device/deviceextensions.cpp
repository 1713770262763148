#include "velnor/device/device.h"
#include "velnor/device/deviceextension.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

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
	// Every received message passes through here. The extensions are called
	// outside the lock, from a snapshot; a device has a few at most, so the
	// snapshot lives on the stack rather than costing an allocation each time.
	constexpr size_t onStack = 4;
	std::array<std::shared_ptr<DeviceExtension>, onStack> few;
	std::vector<std::shared_ptr<DeviceExtension>> many;
	std::span<const std::shared_ptr<DeviceExtension>> snapshot;
	{
		std::lock_guard<std::mutex> lock(extensionsMutex);
		if (extensions.size() <= onStack) {
			std::copy(extensions.begin(), extensions.end(), few.begin());
			snapshot = std::span(few.data(), extensions.size());
		} else {
			many = extensions;
			snapshot = many;
		}
	}
	for (const auto& extension : snapshot) {
		if (!fn(extension))
			break;
	}
}

} // namespace velnor
