#pragma once

#include "velnor/communication/message/network.h"

#include <initializer_list>
#include <vector>

namespace velnor {

// A model's receive or transmit networks, in the order that numbers them per
// type. Each model keeps its list in a function-local static, built once from
// its NetIDs (thread-safe on first use) and read-only afterwards.
using NetworkList = std::vector<Network>;

inline NetworkList MakeNetworkList(std::initializer_list<Network::NetID> netids) {
	NetworkList list;
	list.reserve(netids.size());
	for (const Network::NetID netid : netids)
		list.emplace_back(netid);
	return list;
}

// Appends after whatever the device's list already holds.
inline void AppendNetworks(std::vector<Network>& into, const NetworkList& list) {
	into.insert(into.end(), list.begin(), list.end());
}

} // namespace velnor
