/*
 * Reads and sets the device's real-time clock, each with one command and one awaited reply.
 * RealTimeClockImage converts between the system clock's time point and the bytes exchanged, and
 * either conversion can fail, which is reported as an event.
 */
#include "velnor/communication/main51messagefilter.h"
#include "velnor/communication/message/main51message.h"
#include "velnor/communication/message/realtimeclockimage.h"
#include "velnor/device/device.h"

#include <chrono>

namespace velnor {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds getTimeout = 3000ms;
constexpr std::chrono::milliseconds setTimeout = 100ms;
// The set acknowledgement: [status], or [status][one more byte].
constexpr size_t SetReplyMaxData = 2;

} // namespace

std::optional<std::chrono::system_clock::time_point> Device::getRTC() {
	const auto reply = com->waitForMessageSync([this] { return com->sendCommand(Command::GetRTC); },
	                                           std::make_shared<MessageFilter>(Network::NetID::VASK_GET_RTC),
	                                           getTimeout);
	const auto raw = std::dynamic_pointer_cast<RawMessage>(reply);
	// The cast gives null for a missing reply too, so both that and a wrong length end here,
	// before Decode sees the data.
	if (!raw || raw->data.size() != RealTimeClockImage::Size)
		return std::nullopt;
	const auto time = RealTimeClockImage::Decode(raw->data);
	if (!time)
		report(APIEvent::Type::PacketDecodingError, APIEvent::Severity::Error);
	return time;
}

bool Device::setRTC(const std::chrono::system_clock::time_point& time) {
	const auto image = RealTimeClockImage::Encode(time);
	// A time that has no image is refused before the device is contacted.
	if (!image) {
		report(APIEvent::Type::ParameterOutOfRange, APIEvent::Severity::Error);
		return false;
	}
	const auto reply = com->waitForMessageSync(
	    [&] { return com->sendCommand(Command::SetRTC, std::vector<uint8_t>(image->begin(), image->end())); },
	    std::make_shared<Main51MessageFilter>(Command::SetRTC), setTimeout);
	if (!reply) {
		report(APIEvent::Type::NoDeviceResponse, APIEvent::Severity::Error);
		return false;
	}
	const auto acknowledgement = std::dynamic_pointer_cast<Main51Message>(reply);
	if (!acknowledgement || acknowledgement->data.empty() || acknowledgement->data.size() > SetReplyMaxData) {
		report(APIEvent::Type::MessageFormattingError, APIEvent::Severity::Error);
		return false;
	}
	// The first byte alone decides: [1] gives true and [0, 7] gives false, while an empty or
	// three-byte reply was already rejected above as malformed.
	return acknowledgement->data[0] != 0;
}

} // namespace velnor
