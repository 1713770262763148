// The Ethernet link modes of ArvexKIRO3 and ArvexVASK2, which keep them the same way.
#include "velnor/device/tree/arvexkiro3settings.h"
#include "velnor/device/tree/arvexvask2settings.h"

#include <algorithm>

namespace velnor {

namespace {

using Mode = EthPhyLinkMode;

// Looks the network's ID up in the given port list and returns the same six modes for every port
// found there. Any other network gets an empty list. ETHERNET_03, for example, is in the KIRO3
// list and yields six modes, but it is not in the VASK2 list and yields none.
std::vector<EthPhyLinkMode> ArvexModesFor(Network network, std::initializer_list<Network::NetID> ports) {
	if (std::find(ports.begin(), ports.end(), network.getNetID()) == ports.end())
		return {};
	return {Mode::AutoNegotiation, Mode::Speed10Full,  Mode::Speed10Half,
	        Mode::Speed100Full,    Mode::Speed100Half, Mode::Speed1000Full};
}

} // namespace

std::vector<EthPhyLinkMode> ArvexKIRO3Settings::getSupportedPhyLinkModesFor(Network network) const {
	using enum Network::NetID;
	return ArvexModesFor(network, {ETHERNET_01, ETHERNET_02, ETHERNET_03});
}

std::vector<EthPhyLinkMode> ArvexVASK2Settings::getSupportedPhyLinkModesFor(Network network) const {
	using enum Network::NetID;
	return ArvexModesFor(network, {ETHERNET_01, ETHERNET_02});
}

// The port list above plays no part here: the base finds the network's Ethernet block and decodes
// it, and an empty optional means no mode could be given.
std::optional<EthPhyLinkMode> ArvexKIRO3Settings::getPhyLinkModeFor(Network network) const {
	return readLinkMode(getEthernetSettingsFor(network));
}

std::optional<EthPhyLinkMode> ArvexVASK2Settings::getPhyLinkModeFor(Network network) const {
	return readLinkMode(getEthernetSettingsFor(network));
}

bool ArvexKIRO3Settings::setPhyLinkModeFor(Network network, EthPhyLinkMode mode) {
	return writeLinkModeFor(network, mode);
}

bool ArvexVASK2Settings::setPhyLinkModeFor(Network network, EthPhyLinkMode mode) {
	return writeLinkModeFor(network, mode);
}

} // namespace velnor
