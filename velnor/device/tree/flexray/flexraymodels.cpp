/*
 * Attaches the FlexRay extension to a device and later finds its controllers again by searching
 * the device's extension list.
 */
#include "velnor/device/tree/flexray/flexraymodels.h"

#include "velnor/device/tree/flexray/extension.h"

namespace velnor::FlexRay {

namespace {

constexpr size_t ListedControllers = 2;

} // namespace

void AddExtension(Device& device) {
	// Both controllers sit on the first FlexRay network; the device routes
	// the second network's traffic itself.
	const std::vector<Network> networks(ListedControllers, Network(Network::NetID::FLEXRAY_01));
	device.addExtension(std::make_shared<Extension>(device, networks));
}

std::vector<std::shared_ptr<Controller>> ControllersOf(const Device& device) {
	std::shared_ptr<Extension> flexray;
	{
		// The lock covers only the search; the shared pointer keeps the extension alive once it is
		// released.
		std::lock_guard lock(device.extensionsMutex);
		for (const auto& extension : device.extensions) {
			if ((flexray = std::dynamic_pointer_cast<Extension>(extension)))
				break;
		}
	}
	std::vector<std::shared_ptr<Controller>> listed;
	if (!flexray)
		return listed;
	const auto& controllers = flexray->getControllers();
	// Stops at the first empty entry, so callers get no null pointers and may get fewer than two
	// controllers.
	for (size_t i = 0; i < std::min(ListedControllers, controllers.size()) && controllers[i]; i++)
		listed.push_back(controllers[i]);
	return listed;
}

} // namespace velnor::FlexRay
