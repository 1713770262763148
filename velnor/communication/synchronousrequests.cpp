/*
 * Implements the blocking queries of Communication on top of its asynchronous message callbacks.
 * Each query pairs a send with a filter and hands both to waitForMessageSync, which registers a
 * temporary callback, sends, and sleeps until a matching message is stored or the time is up. The
 * query then casts the reply to the type it expects and copies or returns its content.
 * requestMutex lets one request run at a time, so a query may first wait for another thread's
 * query, and that wait does not count towards its timeout.
 */
#include "velnor/communication/callbackregistration.h"
#include "velnor/communication/communication.h"
#include "velnor/communication/main51messagefilter.h"
#include "velnor/communication/message/clientidmessage.h"
#include "velnor/communication/message/readsettingsmessage.h"
#include "velnor/communication/protoapi.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace velnor {

namespace {

std::shared_ptr<MessageFilter> MakeFilter(bool includeInternal, Message::Type type, Network::Type networkType,
                                          Network::NetID netid) {
	auto filter = std::make_shared<MessageFilter>();
	filter->includeInternalInAny = includeInternal;
	filter->messageType = type;
	filter->networkType = networkType;
	filter->netid = netid;
	return filter;
}

std::shared_ptr<MessageFilter> TypeFilter(Message::Type type) {
	return MakeFilter(true, type, Network::Type::Any, Network::NetID::ANY);
}

} // namespace

// Gives null both when the send fails and when no matching message comes in time; a caller cannot
// tell the two apart from the result. The filter alone decides what counts as the reply, and a
// null filter is replaced by a default-constructed one. sendRequest runs on the calling thread
// with requestMutex held.
std::shared_ptr<Message> Communication::waitForMessageSync(std::function<bool()> sendRequest,
                                                           const std::shared_ptr<MessageFilter>& filter,
                                                           std::chrono::milliseconds timeout) {
	std::lock_guard requestLock(requestMutex);

	std::shared_ptr<Message> result;
	std::mutex resultMutex;
	std::condition_variable resultSignal;
	bool sent = false;
	{
		// Listening starts before the request goes out, so the fastest reply
		// is caught: one stored before the wait begins satisfies it at once.
		// resultMutex is never held while callbackMutex is taken, which keeps
		// the lock order of the reader (callbackMutex, then resultMutex).
		auto callback = std::make_shared<MessageCallback>(
		    [&](std::shared_ptr<Message> message) {
			    {
				    std::lock_guard lock(resultMutex);
				    // A second match that arrives before the registration ends replaces the first,
				    // so the caller gets the latest one.
				    result = std::move(message);
			    }
			    resultSignal.notify_all();
		    },
		    filter ? filter : std::make_shared<MessageFilter>());
		CallbackRegistration registration(*this, callback);

		sent = sendRequest();
		if (sent) {
			// The deadline is taken after the send, so time spent sending does not shorten the
			// wait for the reply.
			const auto deadline = std::chrono::steady_clock::now() + timeout;
			std::unique_lock resultLock(resultMutex);
			resultSignal.wait_until(resultLock, deadline, [&] { return result != nullptr; });
		}
		// The registration's end waits for a dispatch in progress: a reply that
		// is being stored right now is still taken, and none is stored after.
	}
	// The callback was already listening during the failed send and may have stored an unrelated
	// message that passed the filter; it must not be returned as an answer.
	if (!sent)
		result.reset();
	return result;
}

// On every false return, data keeps its earlier content. A missing reply gives false without an
// event from here, while a reply of the wrong type or with a bad result code is reported.
bool Communication::getSettingsSync(std::vector<uint8_t>& data, std::chrono::milliseconds timeout) {
	static const auto filter =
	    MakeFilter(true, Message::Type::Invalid, Network::Type::Internal, Network::NetID::READ_SETTINGS);
	const auto reply = waitForMessageSync(
	    [this] {
		    return sendCommand(Command::ReadSettings, std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
	    },
	    filter, timeout);
	if (!reply)
		return false;
	const auto settings = std::dynamic_pointer_cast<ReadSettingsMessage>(reply);
	if (!settings) {
		report(APIEvent::Type::Unknown, APIEvent::Severity::Error);
		return false;
	}
	switch (settings->resultCode) {
		// Code 7 still delivers data: it only adds the event and then shares the copy and the true
		// result of code 0.
		case 7:
			report(APIEvent::Type::SettingsDefaultsUsed, APIEvent::Severity::Info);
			[[fallthrough]];
		case 0:
			// Copied, not moved: other callbacks may hold the same message.
			data = settings->data;
			return true;
		default:
			report(APIEvent::Type::SettingsReadError, APIEvent::Severity::Error);
			return false;
	}
}

std::shared_ptr<SerialNumberMessage> Communication::getSerialNumberSync(std::chrono::milliseconds timeout) {
	static const std::shared_ptr<MessageFilter> filter =
	    std::make_shared<Main51MessageFilter>(Command::RequestSerialNumber);
	const auto reply =
	    waitForMessageSync([this] { return sendCommand(Command::RequestSerialNumber); }, filter, timeout);
	// The cast of a null reply is null too, so a timeout and a reply of another type look the same
	// to the caller.
	return std::dynamic_pointer_cast<SerialNumberMessage>(reply);
}

// Sends two requests one after the other, each with the full timeout, so a call can wait for about
// twice that. The main version comes first in the result and the secondary ones follow in the
// order of their message.
std::optional<std::vector<std::optional<DeviceAppVersion>>>
Communication::getVersionsSync(std::chrono::milliseconds timeout) {
	static const auto filter = TypeFilter(Message::Type::DeviceVersion);

	const auto main = std::dynamic_pointer_cast<VersionMessage>(
	    waitForMessageSync([this] { return sendCommand(Command::GetMainVersion); }, filter, timeout));
	// Both requests share one filter, so a reply to the other request could be caught here;
	// isSecondary tells them apart. A main reply must hold exactly one version, which keeps index
	// 0 for the main entry.
	if (!main || main->isSecondary || main->versions.size() != 1)
		return std::nullopt;
	std::vector<std::optional<DeviceAppVersion>> versions = main->versions;

	const auto secondary = std::dynamic_pointer_cast<VersionMessage>(
	    waitForMessageSync([this] { return sendCommand(Command::GetSecondaryVersion); }, filter, timeout));
	// The secondary versions are optional: without a proper reply the result is the main version
	// alone, not a failure.
	if (secondary && secondary->isSecondary)
		versions.insert(versions.end(), secondary->versions.begin(), secondary->versions.end());
	return versions;
}

std::shared_ptr<LogicalDiskInfoMessage> Communication::getLogicalDiskInfoSync(std::chrono::milliseconds timeout) {
	static const auto filter = TypeFilter(Message::Type::LogicalDiskInfo);
	const auto reply = waitForMessageSync([this] { return sendCommand(Command::GetLogicalDiskInfo); }, filter, timeout);
	return std::dynamic_pointer_cast<LogicalDiskInfoMessage>(reply);
}

std::optional<std::vector<ComponentVersion>>
Communication::getComponentVersionsSync(std::chrono::milliseconds timeout) {
	static const auto filter = TypeFilter(Message::Type::ComponentVersions);
	const auto reply = std::dynamic_pointer_cast<ComponentVersionsMessage>(
	    waitForMessageSync([this] { return sendCommand(ExtendedCommand::GetComponentVersions); }, filter, timeout));
	if (!reply)
		return std::nullopt;
	// Copied: other callbacks may hold the same message.
	return reply->versions;
}

std::optional<uint32_t> Communication::getClientIDSync() {
	commands::generic::v1::ClientId request;
	request.Clear();
	auto payload = protoapi::getPayload(protoapi::Command::Get, request);

	const auto reply =
	    waitForMessageSync([this, &payload] { return sendCommand(ExtendedCommand::ProtobufAPI, std::move(payload)); },
	                       TypeFilter(Message::Type::ClientId), std::chrono::milliseconds(250));
	if (!reply) {
		report(APIEvent::Type::NoDeviceResponse, APIEvent::Severity::Error);
		return std::nullopt;
	}
	const auto clientId = std::dynamic_pointer_cast<ClientIdMessage>(reply);
	if (!clientId) {
		report(APIEvent::Type::UnexpectedResponse, APIEvent::Severity::Error);
		return std::nullopt;
	}
	return clientId->clientId;
}

} // namespace velnor
