#pragma once

#include "velnor/communication/message/network.h"
#include "velnor/device/deviceextension.h"
#include "velnor/device/tree/flexray/controller.h"

#include <memory>
#include <vector>

namespace velnor::FlexRay {

// Owns one controller per FlexRay network of a device: starts the ones
// marked for it when the device goes online, halts all of them when it goes
// offline, and sends the FlexRay frames given to the device's transmit
// through them, since the device cannot encode those itself.
class Extension : public DeviceExtension {
public:
	// Controller i serves networks[i].
	Extension(Device& device, const std::vector<Network>& networks);

	const char* getName() const override { return "FlexRay"; }
	void onGoOnline() override;
	void onGoOffline() override;
	// Takes every frame of a FlexRay network: what no controller can send
	// is refused with an event rather than sent as an ordinary frame.
	bool transmitHook(const std::shared_ptr<Frame>& frame, bool& result) override;

	const std::vector<std::shared_ptr<Controller>>& getControllers() const { return controllers; }

private:
	EventReporter report;
	std::vector<std::shared_ptr<Controller>> controllers;
};

} // namespace velnor::FlexRay
