/*
 * Sends frames to the device once it is open, online and supports the frame's network. Extensions
 * see a frame first and may take it over; otherwise it goes out as an extended command when a
 * client ID is set, or as an encoded packet when none is. The ID is guarded by its own mutex.
 */
#include "velnor/communication/message/transmitmessage.h"
#include "velnor/device/device.h"
#include "velnor/device/deviceextension.h"

namespace velnor {

std::optional<uint32_t> Device::transmitClientId() const {
	std::lock_guard lock(clientIdMutex);
	return clientId;
}

void Device::setClientId(std::optional<uint32_t> id) {
	std::lock_guard lock(clientIdMutex);
	clientId = id;
}

bool Device::transmit(std::shared_ptr<Frame> frame) {
	if (!frame) {
		report(APIEvent::Type::RequiredParameterNull, APIEvent::Severity::Error);
		return false;
	}
	if (!isOpen()) {
		report(APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error);
		return false;
	}
	if (!isOnline()) {
		report(APIEvent::Type::DeviceCurrentlyOffline, APIEvent::Severity::Error);
		return false;
	}
	if (!isSupportedTXNetwork(frame->network)) {
		report(APIEvent::Type::UnsupportedTXNetwork, APIEvent::Severity::Error);
		return false;
	}

	bool taken = false;
	bool result = false;
	forEachExtension([&](const std::shared_ptr<DeviceExtension>& extension) {
		// A hook that returns false has taken the frame: later extensions are not asked, and its
		// result becomes the return value.
		taken = !extension->transmitHook(frame, result);
		return !taken;
	});
	if (taken)
		return result;

	if (const auto id = transmitClientId()) {
		std::vector<uint8_t> record = TransmitMessage::EncodeFromMessage(frame, *id, report);
		if (record.empty())
			return false;
		return com->sendCommand(ExtendedCommand::TransmitMessage, std::move(record));
	}

	std::vector<uint8_t> packet;
	if (!com->encoder->encode(*com->packetizer, packet, frame))
		return false;
	return com->sendPacket(packet);
}

bool Device::transmit(std::vector<std::shared_ptr<Frame>> frames) {
	// Stops at the first failure; frames before it stay sent. An empty list succeeds.
	for (const auto& frame : frames) {
		if (!transmit(frame))
			return false;
	}
	return true;
}

} // namespace velnor
