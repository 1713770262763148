// Software selectable bus termination, by the class's termination groups
// and mask.
#include "velnor/device/tree/idevicesettings.h"

#include <algorithm>

namespace velnor {

namespace {

using EventType = APIEvent::Type;
using Check = IDeviceSettings::StateCheck;

// The network's bit in a termination mask; none without a script-engine index below 64.
std::optional<unsigned> MaskBitOf(const Network& network) {
	const auto index = Network::GetScrivoNetworkFromNetID(network.getNetID());
	if (!index || static_cast<unsigned>(*index) > 63)
		return std::nullopt;
	return static_cast<unsigned>(*index);
}

bool Holds(const std::vector<Network>& group, const Network& network) {
	return std::find(group.begin(), group.end(), network) != group.end();
}

} // namespace

bool IDeviceSettings::isTerminationSupportedFor(Network network) const {
	const auto groups = getTerminationGroups();
	return std::any_of(groups.begin(), groups.end(), [&](const auto& group) { return Holds(group, network); });
}

bool IDeviceSettings::canTerminationBeEnabledFor(Network network) const {
	if (!stateAllows({Check::Loaded, Check::Disabled, Check::Writable}))
		return false;
	// The writable mask, as the one the next apply sends; asked through a const path of this object.
	const uint64_t* mask = const_cast<IDeviceSettings*>(this)->getMutableTerminationEnables();
	if (!mask) {
		fail(EventType::TerminationNotSupportedDevice);
		return false;
	}
	const auto groups = getTerminationGroups();
	const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return Holds(g, network); });
	if (group == groups.end())
		return false;
	const uint64_t enabled = LoadMask(mask);
	for (const auto& member : *group) {
		if (member == network)
			continue;
		const auto bit = MaskBitOf(member);
		if (bit && (enabled >> *bit) & 1) {
			fail(EventType::MutuallyExclusiveTerminationEnabled);
			return false;
		}
	}
	return true;
}

std::optional<bool> IDeviceSettings::isTerminationEnabledFor(Network network) const {
	if (!stateAllows({Check::Loaded, Check::Disabled}))
		return std::nullopt;
	const uint64_t* mask = getTerminationEnables();
	if (!mask) {
		fail(EventType::TerminationNotSupportedDevice);
		return std::nullopt;
	}
	const auto bit = MaskBitOf(network);
	if (!bit || !isTerminationSupportedFor(network)) {
		fail(EventType::TerminationNotSupportedNetwork);
		return std::nullopt;
	}
	return ((LoadMask(mask) >> *bit) & 1) != 0;
}

bool IDeviceSettings::setTerminationFor(Network network, bool enabled) {
	if (!stateAllows({Check::Loaded, Check::Disabled, Check::Writable}))
		return false;
	uint64_t* mask = getMutableTerminationEnables();
	if (!mask) {
		fail(EventType::TerminationNotSupportedDevice);
		return false;
	}
	// Clearing a bit can break no exclusion, and must stay possible when a device reports two members of a group
	// terminated at once. A network in no group has no switchable termination either way.
	if (enabled ? !canTerminationBeEnabledFor(network) : !isTerminationSupportedFor(network))
		return false;
	const auto bit = MaskBitOf(network);
	if (!bit) {
		fail(EventType::TerminationNotSupportedNetwork);
		return false;
	}
	const uint64_t value = LoadMask(mask);
	StoreMask(mask, enabled ? value | (uint64_t(1) << *bit) : value & ~(uint64_t(1) << *bit));
	return true;
}

} // namespace velnor
