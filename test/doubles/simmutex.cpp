/*
 * Tracks which clients hold which networks and answers lock and release requests with a return
 * code and an event. put() expands the request to a network list, asks conflicts() about each
 * network and only then records the holder; status() reads the same map. Clients are told apart by
 * id alone, and a request without one counts as client 0.
 */
#include "test/doubles/simmutex.h"

#include "test/doubles/simtransmit.h"

#include <algorithm>

namespace velnor::sim {

std::vector<uint16_t> MutexTable::networksOf(const proto::NetworkMutexFields& request) const {
	if (!request.global)
		return request.networks;
	std::vector<uint16_t> all = {0};
	for (const auto& [netId, bus] : transmitNetworks())
		all.push_back(netId);
	return all;
}

bool MutexTable::conflicts(uint16_t network, uint32_t clientId, uint32_t type) const {
	const auto found = held.find(network);
	if (found == held.end())
		return false;
	return std::any_of(found->second.begin(), found->second.end(), [&](const Holder& holder) {
		// A client's own hold never blocks it, so a sole shared holder can become exclusive.
		return holder.clientId != clientId && (holder.type != Shared || type != Shared);
	});
}

MutexTable::Outcome MutexTable::put(const proto::NetworkMutexFields& request) {
	const uint32_t clientId = request.clientId.value_or(0);
	const std::vector<uint16_t> networks = networksOf(request);
	proto::NetworkMutexFields event;
	event.networks = networks;
	event.clientId = clientId;
	if (request.release) {
		for (const uint16_t network : networks) {
			// This creates an empty list for a network nobody held; it is erased again below.
			auto& holders = held[network];
			std::erase_if(holders, [clientId](const Holder& holder) { return holder.clientId == clientId; });
			if (holders.empty())
				held.erase(network);
		}
		event.event = EventReleased;
		return {0, event};
	}
	const uint32_t type = request.type.value_or(Shared);
	// All networks are checked before the first one changes, so a refusal leaves no partial lock.
	if (std::any_of(networks.begin(), networks.end(),
	                [&](uint16_t network) { return conflicts(network, clientId, type); }))
		return {Refused, std::nullopt};
	for (const uint16_t network : networks) {
		auto& holders = held[network];
		// Dropping the older hold keeps one entry per client, even when a network is listed twice.
		std::erase_if(holders, [clientId](const Holder& holder) { return holder.clientId == clientId; });
		holders.push_back({clientId, type});
	}
	event.type = request.type;
	event.event = EventAcquired;
	return {0, event};
}

proto::NetworkMutexFields MutexTable::status(uint16_t network) const {
	proto::NetworkMutexFields status;
	status.networks = {network};
	const auto found = held.find(network);
	if (found != held.end() && !found->second.empty()) {
		status.clientId = found->second.front().clientId;
		status.type = found->second.front().type;
		status.event = EventAcquired;
	}
	return status;
}

} // namespace velnor::sim
