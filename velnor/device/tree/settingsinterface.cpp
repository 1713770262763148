// The accessors, which look networks up in the class's layout, and the
// defaults of the settings a class lacks.
#include "velnor/device/tree/idevicesettings.h"

#include <algorithm>
#include <cstring>

namespace velnor {

namespace {

constexpr size_t CANFDAfterCAN = 12;

template <typename Block>
const Block* AsBlock(const uint8_t* bytes) {
	// Null passes through unchanged, so a failed lookup reaches the caller as null. The result
	// points into the vector's own bytes and goes stale if the vector reallocates.
	return reinterpret_cast<const Block*>(bytes);
}

} // namespace

// A class that doesn't override this has empty tables: the block accessors answer null, there are
// no termination groups, and servesT1S refuses every set.
const SettingsLayout& IDeviceSettings::layout() const {
	static constexpr SettingsLayout none{};
	return none;
}

const uint8_t* IDeviceSettings::FindBlock(const std::vector<uint8_t>& structure, NetworkBlocks table,
                                          Network::NetID netid, size_t size) {
	const auto found = std::find_if(table.begin(), table.end(), [netid](const auto& b) { return b.netid == netid; });
	// The whole block must fit: offset 36 with a 12 byte block needs at least 48 bytes. The sum is
	// made in size_t, so it can't wrap at 16 bits.
	if (found == table.end() || found->offset + size > structure.size())
		return nullptr;
	return structure.data() + found->offset;
}

void IDeviceSettings::notAvailable() const {
	if (report)
		report(APIEvent::Type::SettingNotAvailable, APIEvent::Severity::Warning);
}

uint64_t IDeviceSettings::LoadMask(const uint64_t* mask) {
	uint64_t value;
	// Copied bytewise because a mask may sit at an offset that is no multiple of 8, such as 302,
	// where a direct 64-bit read could be misaligned.
	std::memcpy(&value, mask, sizeof value);
	return value;
}

void IDeviceSettings::StoreMask(uint64_t* mask, uint64_t value) {
	std::memcpy(mask, &value, sizeof value);
}

const CANNetworkSettings* IDeviceSettings::getCANSettingsFor(Network network) const {
	const auto& table = layout().can;
	return AsBlock<CANNetworkSettings>(
	    FindBlock(settingsAsRead, table, network.getNetID(), CANNetworkSettings::Size));
}

const CANFDNetworkSettings* IDeviceSettings::getCANFDSettingsFor(Network network) const {
	const auto& map = layout();
	const auto netid = network.getNetID();
	// The CAN table may also list LSFTCAN networks. The type check keeps them out, since 12 bytes
	// past such a block needn't be a CAN FD block: in ArvexKIRO2, 210 + 12 is the block of
	// LSFTCAN_02.
	if (!map.canFDAfterCAN || Network::GetTypeOfNetID(netid) != Network::Type::CAN)
		return nullptr;
	const auto found = std::find_if(map.can.begin(), map.can.end(), [netid](const auto& b) { return b.netid == netid; });
	// The length test covers the gap as well as the CAN FD block, so a structure that ends after
	// the CAN part gives null although getCANSettingsFor finds its block.
	if (found == map.can.end() || found->offset + CANFDAfterCAN + CANFDNetworkSettings::Size > settingsAsRead.size())
		return nullptr;
	return AsBlock<CANFDNetworkSettings>(settingsAsRead.data() + found->offset + CANFDAfterCAN);
}

const LSFTCANNetworkSettings* IDeviceSettings::getLSFTCANSettingsFor(Network network) const {
	// The lsftcan table isn't consulted in this case, and the length is checked against the CAN
	// block's size.
	if (layout().lsftcanAsCAN)
		return reinterpret_cast<const LSFTCANNetworkSettings*>(getCANSettingsFor(network));
	return AsBlock<LSFTCANNetworkSettings>(
	    FindBlock(settingsAsRead, layout().lsftcan, network.getNetID(), LSFTCANNetworkSettings::Size));
}

const SWCANNetworkSettings* IDeviceSettings::getSWCANSettingsFor(Network network) const {
	return AsBlock<SWCANNetworkSettings>(
	    FindBlock(settingsAsRead, layout().swcan, network.getNetID(), SWCANNetworkSettings::Size));
}

const LINNetworkSettings* IDeviceSettings::getLINSettingsFor(Network network) const {
	return AsBlock<LINNetworkSettings>(
	    FindBlock(settingsAsRead, layout().lin, network.getNetID(), LINNetworkSettings::Size));
}

const EthernetNetworkSettings* IDeviceSettings::getEthernetSettingsFor(Network network) const {
	return AsBlock<EthernetNetworkSettings>(
	    FindBlock(settingsAsRead, layout().ethernet, network.getNetID(), EthernetNetworkSettings::Size));
}

const AENetworkSettings* IDeviceSettings::getAESettingsFor(Network network) const {
	return AsBlock<AENetworkSettings>(
	    FindBlock(settingsAsRead, layout().ae, network.getNetID(), AENetworkSettings::Size));
}

IDeviceSettings::TerminationGroups IDeviceSettings::getTerminationGroups() const {
	TerminationGroups groups;
	// Groups and members keep the order of the table; the result is a copy the caller may change.
	for (const auto& members : layout().terminationGroups)
		groups.emplace_back(members.begin(), members.end());
	return groups;
}

const uint64_t* IDeviceSettings::getTerminationEnables() const {
	const auto offset = layout().terminationMask;
	// All 8 bytes must be inside what was read. The pointer may be unaligned, so its value should
	// be taken through LoadMask.
	if (!offset || *offset + sizeof(uint64_t) > settingsAsRead.size())
		return nullptr;
	return reinterpret_cast<const uint64_t*>(settingsAsRead.data() + *offset);
}

uint64_t* IDeviceSettings::getMutableTerminationEnables() {
	if (disabled || readOnly)
		return nullptr;
	return writableCounterpart(getTerminationEnables());
}

// These three setters refuse without an event, whereas the matching getters below raise a warning.
bool IDeviceSettings::setPhyMode(uint8_t, AELinkMode) {
	return false;
}

bool IDeviceSettings::setPhyEnable(uint8_t, bool) {
	return false;
}

bool IDeviceSettings::setPhySpeed(uint8_t, EthPhyLinkMode) {
	return false;
}

std::optional<AELinkMode> IDeviceSettings::getPhyMode(uint8_t) {
	notAvailable();
	return std::nullopt;
}

std::optional<bool> IDeviceSettings::getPhyEnable(uint8_t) {
	notAvailable();
	return std::nullopt;
}

std::optional<EthPhyLinkMode> IDeviceSettings::getPhySpeed(uint8_t) {
	notAvailable();
	return std::nullopt;
}

bool IDeviceSettings::setPhyRoleFor(Network, AELinkMode) {
	notAvailable();
	return false;
}

bool IDeviceSettings::setPhyEnableFor(Network, bool) {
	notAvailable();
	return false;
}

std::optional<AELinkMode> IDeviceSettings::getPhyRoleFor(Network) const {
	notAvailable();
	return std::nullopt;
}

std::optional<bool> IDeviceSettings::getPhyEnableFor(Network) const {
	notAvailable();
	return std::nullopt;
}

std::vector<EthPhyLinkMode> IDeviceSettings::getSupportedPhyLinkModesFor(Network) const {
	// With no modes listed, supportsLinkMode rejects every mode, so writeLinkModeFor fails for a
	// class that doesn't override this.
	return {};
}

bool IDeviceSettings::setPhyLinkModeFor(Network, EthPhyLinkMode) {
	notAvailable();
	return false;
}

std::optional<EthPhyLinkMode> IDeviceSettings::getPhyLinkModeFor(Network) const {
	notAvailable();
	return std::nullopt;
}

bool IDeviceSettings::setMiscIOAnalogOutputEnabled(uint8_t, bool) {
	// fail is used here, not notAvailable with its fixed Warning severity.
	fail(APIEvent::Type::SettingNotAvailable);
	return false;
}

bool IDeviceSettings::setMiscIOAnalogOutput(uint8_t, MiscIOAnalogVoltage) {
	fail(APIEvent::Type::SettingNotAvailable);
	return false;
}

} // namespace velnor
