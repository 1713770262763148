#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/message.h"
#include "velnor/communication/message/network.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace velnor {

// The same numbers as the device's mutex types.
enum class NetworkMutexType : uint8_t {
	Shared = 0,
	TxExclusive = 1,
	ExternalExclusive = 2,
	FullyExclusive = 3,
};

// The device's answer about, or change of, the mutexes on a set of its
// networks; its encode operations build the requests for them.
class NetworkMutexMessage : public Message {
public:
	// The device's mutex events.
	static constexpr uint8_t EventReleased = 0;
	static constexpr uint8_t EventAcquired = 4;

	NetworkMutexMessage() : Message(Type::NetworkMutex) {}

	std::optional<uint32_t> clientId;
	std::optional<NetworkMutexType> mutexType;
	std::optional<uint32_t> priority;
	std::optional<uint32_t> ttl;
	std::set<Network::NetID> networks;
	std::optional<uint8_t> event;

	// Takes the protobuf part of the reply, [varint length][header][varint
	// length][mutex]. Null when a length runs past the bytes or either part
	// does not parse. Network ids that are no NetID are left out.
	static std::shared_ptr<NetworkMutexMessage> DecodeToMessage(std::span<const uint8_t> reply);

	// The complete arguments of the ProtobufAPI extended command. The event
	// reporters are not called: these cannot fail.
	static std::vector<uint8_t> EncodeArgumentsForLock(uint32_t clientId, NetworkMutexType type, uint32_t priority,
	                                                   uint32_t ttl, const std::set<Network::NetID>& networks,
	                                                   const EventReporter& report);
	static std::vector<uint8_t> EncodeArgumentsForLockAll(uint32_t clientId, NetworkMutexType type, uint32_t priority,
	                                                      uint32_t ttl, const EventReporter& report);
	static std::vector<uint8_t> EncodeArgumentsForStatus(Network::NetID network, const EventReporter& report);
	static std::vector<uint8_t> EncodeArgumentsForUnlock(uint32_t clientId, const std::set<Network::NetID>& networks,
	                                                     const EventReporter& report);
	static std::vector<uint8_t> EncodeArgumentsForUnlockAll(uint32_t clientId, const EventReporter& report);
};

} // namespace velnor
