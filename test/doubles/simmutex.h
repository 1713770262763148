#pragma once

// The network mutexes of a simulated device: which client holds which of its
// networks, shared or exclusively. One table per device, so every client of
// the device (every data connection of the fake daemon) sees the others'
// locks, and the events go to all of them, as the device's output does.

#include "test/doubles/simreplies.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace velnor::sim {

class MutexTable {
public:
	// What the device answers to a lock or a release.
	struct Outcome {
		int32_t returnCode = 0;
		std::optional<proto::NetworkMutexFields> event;
	};

	// Refused (-1, no event) when another client holds one of the networks
	// exclusively, or holds it at all and the request is exclusive. A global
	// request covers every network the device can transmit on.
	Outcome put(const proto::NetworkMutexFields& request);
	// The holder of a network, or no client and no event when it is free.
	proto::NetworkMutexFields status(uint16_t network) const;

	static constexpr int32_t Refused = -1;
	static constexpr uint32_t Shared = 0;
	static constexpr uint32_t EventReleased = 0;
	static constexpr uint32_t EventAcquired = 4;

private:
	struct Holder {
		uint32_t clientId = 0;
		uint32_t type = Shared;
	};
	std::map<uint16_t, std::vector<Holder>> held;

	std::vector<uint16_t> networksOf(const proto::NetworkMutexFields& request) const;
	bool conflicts(uint16_t network, uint32_t clientId, uint32_t type) const;
};

} // namespace velnor::sim
