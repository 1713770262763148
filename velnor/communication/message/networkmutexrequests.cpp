/*
 * Builds the request side of the network mutex exchange. Each encode operation fills a fresh
 * NetworkMutex protobuf message and returns the bytes that protoapi::getPayload makes of it, as a
 * Put for locks and unlocks and as a Get for the status query. The target is either a list of
 * network ids or the global flag, and the release flag tells an unlock from a lock.
 */
#include "velnor/communication/message/networkmutexmessage.h"
#include "velnor/communication/protoapi.h"

namespace velnor {

namespace {

using commands::network::v1::NetworkMutex;

// An empty set adds no ids; the request is still built and then names no network.
void SetNetworks(NetworkMutex& request, const std::set<Network::NetID>& networks) {
	// The set is ordered, so the ids go out in ascending order.
	for (const Network::NetID id : networks)
		request.add_network_ids(static_cast<commands::network::v1::NetworkId>(id));
}

// Fills what both lock forms share. The caller adds the target itself, as ids or as the global
// flag.
void SetLock(NetworkMutex& request, uint32_t clientId, NetworkMutexType type, uint32_t priority, uint32_t ttl) {
	request.set_client_id(clientId);
	request.set_priority(priority);
	request.set_ttl(ttl);
	// The cast carries the number over unchanged, so NetworkMutexType has to keep the numbering of
	// the protobuf enum.
	request.set_type(static_cast<commands::network::v1::MutexType>(type));
}

std::vector<uint8_t> Put(const NetworkMutex& request) {
	return protoapi::getPayload(protoapi::Command::Put, request);
}

} // namespace

std::vector<uint8_t> NetworkMutexMessage::EncodeArgumentsForLock(uint32_t clientId, NetworkMutexType type,
                                                                 uint32_t priority, uint32_t ttl,
                                                                 const std::set<Network::NetID>& networks,
                                                                 const EventReporter&) {
	NetworkMutex request;
	SetNetworks(request, networks);
	SetLock(request, clientId, type, priority, ttl);
	return Put(request);
}

std::vector<uint8_t> NetworkMutexMessage::EncodeArgumentsForLockAll(uint32_t clientId, NetworkMutexType type,
                                                                    uint32_t priority, uint32_t ttl,
                                                                    const EventReporter&) {
	NetworkMutex request;
	SetLock(request, clientId, type, priority, ttl);
	// Takes the place of the id list, which stays empty here.
	request.set_global(true);
	return Put(request);
}

std::vector<uint8_t> NetworkMutexMessage::EncodeArgumentsForStatus(Network::NetID network, const EventReporter&) {
	NetworkMutex request;
	// The braces make a set of one, so a single network takes the same path as a list.
	SetNetworks(request, {network});
	return protoapi::getPayload(protoapi::Command::Get, request);
}

std::vector<uint8_t> NetworkMutexMessage::EncodeArgumentsForUnlock(uint32_t clientId,
                                                                   const std::set<Network::NetID>& networks,
                                                                   const EventReporter&) {
	NetworkMutex request;
	SetNetworks(request, networks);
	request.set_client_id(clientId);
	// Type, priority and ttl stay unset: an unlock gives just the client and its target.
	request.set_release(true);
	return Put(request);
}

std::vector<uint8_t> NetworkMutexMessage::EncodeArgumentsForUnlockAll(uint32_t clientId, const EventReporter&) {
	NetworkMutex request;
	request.set_client_id(clientId);
	request.set_global(true);
	request.set_release(true);
	return Put(request);
}

} // namespace velnor
