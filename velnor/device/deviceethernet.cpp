/*
 * Queries and controls the device's Ethernet features: TC10 status, wake and sleep, gPTP status,
 * and PHY register access. Each operation first checks that it can be carried out, then sends one
 * command and waits for the reply picked out by a message filter. A refused precondition or a
 * missing reply is reported as an event and yields an empty optional or false. The TC10 calls use
 * a fixed timeout, while the other two take the caller's.
 */
#include "velnor/communication/message/extendedresponsefilter.h"
#include "velnor/communication/message/hardwareethernetphyregisterpacket.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/device/device.h"

#include <chrono>

namespace velnor {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds tc10Timeout = 1000ms;

// Encodes the network as two bytes, low byte first, so an ID of 0x0102 becomes 02 01. The status
// query and both TC10 requests share this payload.
std::vector<uint8_t> netIdPayload(Network::NetID network) {
	std::vector<uint8_t> payload;
	littleendian::Append(payload, static_cast<uint16_t>(network));
	return payload;
}

} // namespace

std::optional<TC10StatusMessage> Device::getTC10Status(Network::NetID network) {
	if (!supportsTC10()) {
		report(APIEvent::Type::NotSupported, APIEvent::Severity::Error);
		return std::nullopt;
	}
	const auto reply = com->waitForMessageSync(
	    [&] { return com->sendCommand(ExtendedCommand::GetTC10Status, netIdPayload(network)); },
	    std::make_shared<MessageFilter>(Message::Type::TC10Status), tc10Timeout);
	// Null both when no reply came in time and when the reply is of another class, so one test
	// covers the two cases.
	const auto status = std::dynamic_pointer_cast<TC10StatusMessage>(reply);
	if (!status) {
		report(APIEvent::Type::NoDeviceResponse, APIEvent::Severity::Error);
		return std::nullopt;
	}
	return *status;
}

bool Device::requestTC10Wake(Network::NetID network) {
	return requestTC10(ExtendedCommand::RequestTC10Wake, network);
}

bool Device::requestTC10Sleep(Network::NetID network) {
	return requestTC10(ExtendedCommand::RequestTC10Sleep, network);
}

// Carries out both wake and sleep, which differ only in the command; the same command value also
// selects the reply to wait for.
bool Device::requestTC10(ExtendedCommand command, Network::NetID network) {
	if (!supportsTC10()) {
		report(APIEvent::Type::NotSupported, APIEvent::Severity::Error);
		return false;
	}
	// Only the answer to this command: on models that share their networks,
	// a late answer to another client's command must not be taken for it.
	const auto reply =
	    com->waitForMessageSync([&] { return com->sendCommand(command, netIdPayload(network)); },
	                            std::make_shared<ExtendedResponseFilter>(command), tc10Timeout);
	const auto response = std::dynamic_pointer_cast<ExtendedResponseMessage>(reply);
	if (!response) {
		report(APIEvent::Type::NoDeviceResponse, APIEvent::Severity::Error);
		return false;
	}
	// A nonzero return code means that the device answered but did not accept the request. That
	// gives false without an event, unlike a missing answer.
	return response->returnCode == 0;
}

std::optional<GPTPStatus> Device::getGPTPStatus(std::chrono::milliseconds timeout) {
	if (!supportsGPTP()) {
		report(APIEvent::Type::GPTPNotSupported, APIEvent::Severity::Error);
		return std::nullopt;
	}
	// Support is tested before the open state, so a model without gPTP reports that even while
	// closed.
	if (!isOpen()) {
		report(APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error);
		return std::nullopt;
	}
	const auto reply = com->waitForMessageSync([this] { return com->sendCommand(ExtendedCommand::GetGPTPStatus); },
	                                           std::make_shared<MessageFilter>(Message::Type::GPTPStatus), timeout);
	const auto status = std::dynamic_pointer_cast<GPTPStatus>(reply);
	if (!status) {
		report(APIEvent::Type::NoDeviceResponse, APIEvent::Severity::Error);
		return std::nullopt;
	}
	return *status;
}

std::optional<EthPhyMessage> Device::sendEthPhyMsg(const EthPhyMessage& message, std::chrono::milliseconds timeout) {
	if (!isOpen()) {
		report(APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error);
		return std::nullopt;
	}
	if (!getEthPhyRegControlSupported()) {
		report(APIEvent::Type::EthPhyRegisterControlNotAvailable, APIEvent::Severity::Error);
		return std::nullopt;
	}
	std::vector<uint8_t> request;
	// The encoder is handed the event reporter, so a message it cannot encode ends the call here
	// with no further event, and nothing is sent.
	if (!HardwareEthernetPhyRegisterPacket::EncodeFromMessage(message, request, report))
		return std::nullopt;
	const auto reply = com->waitForMessageSync(
	    [&] { return com->sendCommand(Command::EthernetPhyRegisterControl, std::move(request)); },
	    std::make_shared<MessageFilter>(Message::Type::EthernetPhyRegister), timeout);
	const auto phy = std::dynamic_pointer_cast<EthPhyMessage>(reply);
	if (!phy) {
		report(APIEvent::Type::NoDeviceResponse, APIEvent::Severity::Error);
		return std::nullopt;
	}
	// Returns a copy, so the result does not depend on the lifetime of the shared reply.
	return *phy;
}

} // namespace velnor
