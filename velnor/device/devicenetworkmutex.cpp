/*
 * Locks and unlocks networks on the device for this client, and keeps a set of the networks noted
 * as locked. Requests go out as ProtobufAPI extended commands; locks and unlocks are answered by a
 * return code, a status query by a mutex message. A lock can register a callback for mutex
 * messages, whose id goes back to the caller. Going online obtains a client id, then locks the
 * transmit networks as shared, and the events that follow update the set under
 * lockedNetworksMutex.
 */
#include "velnor/communication/message/extendedresponsefilter.h"
#include "velnor/communication/message/extendedresponsemessage.h"
#include "velnor/device/device.h"

namespace velnor {

namespace {

// For requests that name their networks; locking or unlocking all of them, and the status query,
// get the longer RequestTimeout.
constexpr std::chrono::milliseconds LockTimeout(250);
constexpr std::chrono::milliseconds RequestTimeout(1000);
// The device already holds the mutex for this client: a lock all the same.
constexpr int32_t AlreadyHeld = -4;
// Going online takes the networks for as long as it stays online.
constexpr uint32_t OnlinePriority = 0xFFFFFFFF;
constexpr uint32_t OnlineTimeToLive = 0xFFFFFFFF;

// Codes 0 and -4 both count as a lock held, and any other code is a refusal. The unlock calls do
// not use this test: they accept 0 alone.
bool Locked(int32_t returnCode) {
	return returnCode == 0 || returnCode == AlreadyHeld;
}

MessageFilter MutexEvents() {
	// Every mutex message, internal as it is.
	return MessageFilter(Message::Type::NetworkMutex);
}

// The status of one network: a mutex message that names it. Other mutex
// messages (events of other requests) are no answer.
class MutexStatusFilter : public MessageFilter {
public:
	explicit MutexStatusFilter(Network::NetID network) : MessageFilter(Message::Type::NetworkMutex), network(network) {}

	bool match(const std::shared_ptr<Message>& message) const override {
		const auto* mutex = dynamic_cast<const NetworkMutexMessage*>(message.get());
		// A message that names several networks matches as long as the wanted one is among them.
		return mutex && MessageFilter::match(message) && mutex->networks.count(network) != 0;
	}

private:
	Network::NetID network;
};

} // namespace

// Returns a copy made under the mutex, so the caller can walk it while new events change the set.
std::unordered_set<Network::NetID> Device::getLockedNetworks() const {
	std::lock_guard lock(lockedNetworksMutex);
	return lockedNetworks;
}

// An empty result has already been reported, so the callers just return. The capability is tested
// first, so a device without the mutex reports NotSupported whether or not it has a client id.
std::optional<uint32_t> Device::mutexClientId() {
	if (!networkMutexCapable) {
		report(APIEvent::Type::NotSupported, APIEvent::Severity::Error);
		return std::nullopt;
	}
	const auto id = transmitClientId();
	if (!id)
		report(APIEvent::Type::RequiredParameterNull, APIEvent::Severity::Error);
	return id;
}

// Hands back the device's return code unjudged, since lock and unlock accept different codes.
// Empty means that no usable acknowledgement came, which is reported here; a refusal code is not.
std::optional<int32_t> Device::sendMutexRequest(std::vector<uint8_t> payload, std::chrono::milliseconds timeout) {
	// Built on the first call and shared by all later ones, which works because the filter depends
	// only on the command and not on the request.
	static const auto acknowledgement = std::make_shared<ExtendedResponseFilter>(ExtendedCommand::ProtobufAPI);
	const auto reply = com->waitForMessageSync([&] { return com->sendCommand(ExtendedCommand::ProtobufAPI, payload); },
	                                           acknowledgement, timeout);
	if (!reply) {
		report(APIEvent::Type::NoDeviceResponse, APIEvent::Severity::Error);
		return std::nullopt;
	}
	const auto response = std::dynamic_pointer_cast<ExtendedResponseMessage>(reply);
	if (!response) {
		report(APIEvent::Type::UnexpectedResponse, APIEvent::Severity::Error);
		return std::nullopt;
	}
	return response->returnCode;
}

std::optional<Communication::CallbackId> Device::lockWithEvents(std::vector<uint8_t> payload,
                                                                std::chrono::milliseconds timeout,
                                                                MessageCallback::Function callback) {
	std::optional<Communication::CallbackId> events;
	// Registered before the request is sent, so that an event arriving along with the
	// acknowledgement, or ahead of it, is not missed.
	if (callback)
		events = com->addMessageCallback(std::make_shared<MessageCallback>(MutexEvents(), std::move(callback)));
	const auto returnCode = sendMutexRequest(std::move(payload), timeout);
	// A missing reply and a refusal both fall through to the removal below.
	if (returnCode && Locked(*returnCode))
		return events;
	// Nobody could remove it later: the caller gets no id.
	if (events)
		com->removeMessageCallback(*events);
	return std::nullopt;
}

std::optional<Communication::CallbackId> Device::lockNetworks(const std::set<Network::NetID>& networks,
                                                              uint32_t priority, uint32_t ttl, NetworkMutexType type,
                                                              MessageCallback::Function&& callback) {
	const auto id = mutexClientId();
	if (!id)
		return std::nullopt;
	return lockWithEvents(NetworkMutexMessage::EncodeArgumentsForLock(*id, type, priority, ttl, networks, report),
	                      LockTimeout, std::move(callback));
}

std::optional<Communication::CallbackId> Device::lockAllNetworks(uint32_t priority, uint32_t ttl, NetworkMutexType type,
                                                                 MessageCallback::Function&& callback) {
	const auto id = mutexClientId();
	if (!id)
		return std::nullopt;
	if (!callback) {
		report(APIEvent::Type::RequiredParameterNull, APIEvent::Severity::Error);
		return std::nullopt;
	}
	return lockWithEvents(NetworkMutexMessage::EncodeArgumentsForLockAll(*id, type, priority, ttl, report),
	                      RequestTimeout, std::move(callback));
}

bool Device::unlockNetworks(const std::set<Network::NetID>& networks) {
	const auto id = mutexClientId();
	if (!id)
		return false;
	const auto returnCode =
	    sendMutexRequest(NetworkMutexMessage::EncodeArgumentsForUnlock(*id, networks, report), LockTimeout);
	// An empty optional never equals 0, so a missing reply gives false just as a refusal code
	// does.
	return returnCode == 0;
}

bool Device::unlockAllNetworks() {
	const auto id = mutexClientId();
	if (!id)
		return false;
	const auto returnCode =
	    sendMutexRequest(NetworkMutexMessage::EncodeArgumentsForUnlockAll(*id, report), RequestTimeout);
	return returnCode == 0;
}

// Needs no client id, unlike the lock and unlock calls. It waits for a mutex message that names
// the network rather than for the acknowledgement, and gives null if none comes in time.
std::shared_ptr<NetworkMutexMessage> Device::getNetworkMutexStatus(Network::NetID network) {
	if (!networkMutexCapable) {
		report(APIEvent::Type::NotSupported, APIEvent::Severity::Error);
		return nullptr;
	}
	const auto payload = NetworkMutexMessage::EncodeArgumentsForStatus(network, report);
	const auto reply = com->waitForMessageSync([&] { return com->sendCommand(ExtendedCommand::ProtobufAPI, payload); },
	                                           std::make_shared<MutexStatusFilter>(network), RequestTimeout);
	return std::dynamic_pointer_cast<NetworkMutexMessage>(reply);
}

// The client id has to be set first, because lockNetworks gives up without one. If there is still
// none, this returns quietly and no network is locked.
void Device::lockNetworksForOnline() {
	setClientId(com->getClientIDSync());
	if (!transmitClientId())
		return;
	// A set, so networks that share an id are named once in the request.
	std::set<Network::NetID> networks;
	for (const Network& network : supportedTXNetworks)
		networks.insert(network.getNetID());
	// The callback captures this, so it must not be called once the device is gone; the member
	// keeps the id needed to remove it.
	networkMutexCallbackId = lockNetworks(networks, OnlinePriority, OnlineTimeToLive, NetworkMutexType::Shared,
	                                      [this](std::shared_ptr<Message> message) { noteNetworkLock(message); });
}

// Releases every network of this client, not just those taken by lockNetworksForOnline. It can
// block for up to RequestTimeout, and the result is dropped.
void Device::unlockNetworksForOffline() {
	unlockAllNetworks();
}

void Device::noteNetworkLock(const std::shared_ptr<Message>& message) {
	const auto mutex = std::dynamic_pointer_cast<NetworkMutexMessage>(message);
	// The check for empty networks must come before begin() is dereferenced below, and the check
	// for an event before its value is read.
	if (!mutex || mutex->networks.empty() || !mutex->event)
		return;
	const Network::NetID first = *mutex->networks.begin();
	std::lock_guard lock(lockedNetworksMutex);
	// An event seen twice does no harm: inserting a present network or erasing an absent one
	// leaves the set as it was. Other events change nothing.
	if (*mutex->event == NetworkMutexMessage::EventAcquired)
		lockedNetworks.insert(first);
	else if (*mutex->event == NetworkMutexMessage::EventReleased)
		lockedNetworks.erase(first);
}

} // namespace velnor
