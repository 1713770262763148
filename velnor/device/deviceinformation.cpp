/*
 * Asks the device about its hardware and its features. Each query sends one command and blocks the
 * caller until a reply of the matching message type comes or the time runs out. Failures are
 * reported as events and returned as an empty result, so the result must be tested before use.
 */
#include "velnor/device/device.h"

#include <chrono>

namespace velnor {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds featuresTimeout = 100ms;

} // namespace

std::shared_ptr<HardwareInfo> Device::getHardwareInfo(std::chrono::milliseconds timeout) {
	if (!isOpen()) {
		report(APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error);
		return nullptr;
	}
	const auto reply = com->waitForMessageSync([this] { return com->sendCommand(Command::GetHardwareInfo); },
	                                           std::make_shared<MessageFilter>(Message::Type::HardwareInfo), timeout);
	if (!reply) {
		report(APIEvent::Type::Timeout, APIEvent::Severity::Error);
		return nullptr;
	}
	// The filter was given only a message type, so the cast still has to prove the class; null is
	// returned after the report.
	auto info = std::dynamic_pointer_cast<HardwareInfo>(reply);
	if (!info)
		report(APIEvent::Type::UnexpectedResponse, APIEvent::Severity::Error);
	return info;
}

// An empty optional means no usable answer came; an answer that lists no features gives an empty
// set instead.
std::optional<std::set<SupportedFeature>> Device::getSupportedFeatures() {
	const auto reply =
	    com->waitForMessageSync([this] { return com->sendCommand(ExtendedCommand::GetSupportedFeatures); },
	                            std::make_shared<MessageFilter>(Message::Type::SupportedFeatures), featuresTimeout);
	if (!reply) {
		report(APIEvent::Type::NoDeviceResponse, APIEvent::Severity::Error);
		return std::nullopt;
	}
	const auto features = std::dynamic_pointer_cast<SupportedFeaturesMessage>(reply);
	if (!features) {
		report(APIEvent::Type::UnexpectedResponse, APIEvent::Severity::Error);
		return std::nullopt;
	}
	// Copied: the reply is shared with every other callback that took it.
	return features->features;
}

} // namespace velnor
