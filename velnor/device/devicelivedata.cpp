/*
 * Starts, feeds and ends live data subscriptions on the device. Each request first passes the
 * support and open checks, then the checks of its arguments, and only then is encoded, sent and
 * matched with the status that names the same command. Subscribing and setting values report a
 * separate event for each known cause of refusal, while unsubscribing and clearing report one
 * general failure. A false result has always been reported already.
 */
#include "velnor/communication/message/livedatamessage.h"
#include "velnor/device/device.h"

namespace velnor {

namespace {

constexpr std::chrono::milliseconds LiveDataTimeout(500);
// Counted per subscribe request: 20 signals are sent on, 21 are refused before anything reaches
// the device.
constexpr size_t MaxSubscribedSignals = 20;

// The device's status for one command. Value records of running
// subscriptions are not an answer, nor a status for another request.
class LiveDataStatusFilter : public MessageFilter {
public:
	explicit LiveDataStatusFilter(LiveDataCommand command)
	    : MessageFilter(Message::Type::LiveData), command(static_cast<uint32_t>(command)) {}

	bool match(const std::shared_ptr<Message>& message) const override {
		// A message of another class gives null here and fails the test below before any status
		// field is read.
		const auto* status = dynamic_cast<const LiveDataStatusMessage*>(message.get());
		return status && MessageFilter::match(message) && status->requestedCommand == command;
	}

private:
	uint32_t command;
};

} // namespace

// Support is tested before the open state, so a device without live data reports
// LiveDataNotSupported even while it is closed.
bool Device::liveDataAvailable() {
	if (!supportsLiveData()) {
		report(APIEvent::Type::LiveDataNotSupported, APIEvent::Severity::Error);
		return false;
	}
	if (!isOpen()) {
		report(APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error);
		return false;
	}
	return true;
}

std::shared_ptr<LiveDataStatusMessage> Device::requestLiveData(const std::shared_ptr<LiveDataMessage>& request) {
	std::vector<uint8_t> bytes;
	// Encoded before the wait starts, so a request that cannot be encoded sends nothing and costs
	// no timeout.
	if (!com->encoder->encode(*com->packetizer, bytes, request)) {
		report(APIEvent::Type::LiveDataEncoderError, APIEvent::Severity::Error);
		return nullptr;
	}
	const auto reply =
	    com->waitForMessageSync([&] { return com->sendPacket(bytes); },
	                            std::make_shared<LiveDataStatusFilter>(request->command), LiveDataTimeout);
	// Casting a null reply gives null again, so a timeout and a reply of the wrong class end in
	// the same event.
	const auto status = std::dynamic_pointer_cast<LiveDataStatusMessage>(reply);
	if (!status)
		report(APIEvent::Type::LiveDataNoDeviceResponse, APIEvent::Severity::Error);
	return status;
}

bool Device::acceptedLiveData(const std::shared_ptr<LiveDataMessage>& request) {
	const auto status = requestLiveData(request);
	if (!status)
		return false;
	// There is no default case: a status value outside the listed ones leaves the switch and is
	// reported below as no usable response.
	switch (status->status) {
		case LiveDataStatus::Success:
			return true;
		case LiveDataStatus::Failure:
			report(APIEvent::Type::LiveDataCommandFailed, APIEvent::Severity::Error);
			return false;
		case LiveDataStatus::InvalidHandle:
		case LiveDataStatus::InvalidHandleAlso:
			report(APIEvent::Type::LiveDataInvalidHandle, APIEvent::Severity::Error);
			return false;
		case LiveDataStatus::MaxSignalsReached:
			report(APIEvent::Type::LiveDataMaxSignalsReached, APIEvent::Severity::Error);
			return false;
	}
	report(APIEvent::Type::LiveDataNoDeviceResponse, APIEvent::Severity::Error);
	return false;
}

bool Device::subscribeLiveData(std::shared_ptr<LiveDataCommandMessage> message) {
	if (!liveDataAvailable())
		return false;
	if (!message) {
		report(APIEvent::Type::RequiredParameterNull, APIEvent::Severity::Error);
		return false;
	}
	if (message->signals.empty() || message->signals.size() > MaxSubscribedSignals) {
		report(APIEvent::Type::LiveDataInvalidArgument, APIEvent::Severity::Error);
		return false;
	}
	return acceptedLiveData(message);
}

bool Device::setValueLiveData(std::shared_ptr<LiveDataSetValueMessage> message) {
	if (!liveDataAvailable())
		return false;
	if (!message) {
		report(APIEvent::Type::RequiredParameterNull, APIEvent::Severity::Error);
		return false;
	}
	// Each signal needs its own value: three signals with two values are refused, and so is a
	// request with neither.
	if (message->signals.empty() || message->values.size() != message->signals.size()) {
		report(APIEvent::Type::LiveDataInvalidArgument, APIEvent::Severity::Error);
		return false;
	}
	return acceptedLiveData(message);
}

bool Device::unsubscribeLiveData(const uint32_t& handle) {
	if (!liveDataAvailable())
		return false;
	// Handle 0 counts as a missing parameter and is never sent.
	if (handle == 0) {
		report(APIEvent::Type::RequiredParameterNull, APIEvent::Severity::Error);
		return false;
	}
	auto request = std::make_shared<LiveDataMessage>();
	request->command = LiveDataCommand::Unsubscribe;
	request->handle = handle;
	return releasedLiveData(request);
}

bool Device::clearAllLiveData() {
	if (!liveDataAvailable())
		return false;
	auto request = std::make_shared<LiveDataMessage>();
	request->command = LiveDataCommand::ClearAll;
	return releasedLiveData(request);
}

// Any status but Success becomes LiveDataCommandFailed, so an invalid handle is not told apart
// here as it is in acceptedLiveData.
bool Device::releasedLiveData(const std::shared_ptr<LiveDataMessage>& request) {
	const auto status = requestLiveData(request);
	if (!status)
		return false;
	if (status->status != LiveDataStatus::Success) {
		report(APIEvent::Type::LiveDataCommandFailed, APIEvent::Severity::Error);
		return false;
	}
	return true;
}

} // namespace velnor
