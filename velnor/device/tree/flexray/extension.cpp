/*
 * Ties a device's FlexRay controllers to its online, offline and transmit events. The controller
 * list is filled once by the constructor, and each event walks it in order, choosing controllers
 * by their start mark or network ID.
 */
#include "velnor/device/tree/flexray/extension.h"

#include "velnor/communication/message/flexraymessage.h"
#include "velnor/device/device.h"

namespace velnor::FlexRay {

namespace {

using namespace std::chrono_literals;

// Handed to each getReady and start call separately, so the allowances add up: two marked
// controllers make four calls, 8 s in total.
constexpr std::chrono::milliseconds StartTimeout = 2000ms;
constexpr std::chrono::milliseconds HaltTimeout = 50ms;

} // namespace

Extension::Extension(Device& device, const std::vector<Network>& networks) : report(device.report) {
	for (size_t i = 0; i < networks.size(); i++)
		controllers.push_back(std::make_shared<Controller>(device, static_cast<uint8_t>(i), networks[i]));
}

void Extension::onGoOnline() {
	// Every marked controller is readied before any runs, so that they join
	// the cluster as close together as the host can make it.
	for (const auto& controller : controllers) {
		if (controller->startWhenGoingOnline)
			controller->getReady(StartTimeout);
	}
	for (const auto& controller : controllers) {
		if (controller->startWhenGoingOnline)
			controller->start(StartTimeout);
	}
}

void Extension::onGoOffline() {
	for (const auto& controller : controllers)
		controller->halt(HaltTimeout);
}

// Returning true leaves the frame and `result` untouched for the device's ordinary path; false
// means `result` is the answer.
bool Extension::transmitHook(const std::shared_ptr<Frame>& frame, bool& result) {
	if (!frame || frame->network.getType() != Network::Type::FlexRay)
		return true;
	result = false;
	const auto flexray = std::dynamic_pointer_cast<FlexRayMessage>(frame);
	if (!flexray) {
		report(APIEvent::Type::MessageFormattingError, APIEvent::Severity::Error);
		return false;
	}
	bool served = false;
	for (const auto& controller : controllers) {
		if (controller->getNetwork().getNetID() != frame->network.getNetID())
			continue;
		served = true;
		// Controllers sharing the network are each given the frame, and one success is enough for
		// a true result.
		result |= controller->transmit(flexray);
	}
	if (!served)
		report(APIEvent::Type::UnsupportedTXNetwork, APIEvent::Severity::Error);
	return false;
}

} // namespace velnor::FlexRay
