/*
 * Reads and edits the Ethernet PHY settings of one model inside the raw settings bytes: link mode,
 * role and enable bit. The link-mode methods sort ports into three kinds, ETHERNET_01, AE_01 and
 * the T1S ports, because each is handled differently. AE_01 is spread over an AE block and an
 * Ethernet block, so its setters fetch both before writing either. Failures give an empty or false
 * result, in many cases after a call to fail.
 */
#include "velnor/device/tree/zelklirr3settings.h"

#include <algorithm>

namespace velnor {

namespace {

using enum Network::NetID;
using Mode = EthPhyLinkMode;
using EventType = APIEvent::Type;

constexpr Network::NetID T1SPorts[] = {AE_02, AE_03, AE_04, AE_05, AE_06, AE_07};

// Byte 14 of the AE_01 block: bits 2-3 the link speed selection.
constexpr size_t SpeedSelectionByte = 14;
constexpr unsigned SpeedSelectionShift = 2;
// Two bits at shift 2: 3 << 2 is 0x0C. A selection can thus be 0 to 3, and 0 is none of the three
// named below.
constexpr uint8_t SpeedSelectionMask = 0x0C;
constexpr uint8_t Select100 = 1;
constexpr uint8_t Select1000 = 2;
constexpr uint8_t SelectNegotiation = 3;
// Byte 0 of the AE_01 block: the role.
constexpr size_t RoleByte = 0;
// Byte 14 of the AE_01 Ethernet block: bit 2 lets the PHY choose, bit 0 picks a fixed role.
constexpr size_t RoleBitsByte = 14;
constexpr uint8_t PhyChoosesRole = 0x04;
constexpr uint8_t SecondRole = 0x01;
constexpr size_t AutoNegotiateFlagByte = 0;
constexpr uint8_t AutoNegotiate = 0x02;
// The mask has 16 bytes, so its bits run from 0 to 16 * 8 - 1.
constexpr unsigned LastPhyEnableBit = 127;

bool IsT1SPort(Network::NetID netid) {
	return std::find(std::begin(T1SPorts), std::end(T1SPorts), netid) != std::end(T1SPorts);
}

} // namespace

std::vector<EthPhyLinkMode> ZelkLirr3Settings::getSupportedPhyLinkModesFor(Network network) const {
	const auto netid = network.getNetID();
	if (netid == AE_01)
		return {Mode::AutoNegotiation, Mode::Speed100Full, Mode::Speed1000Full};
	if (IsT1SPort(netid))
		return {Mode::Speed10Half};
	if (netid == ETHERNET_01)
		return {Mode::AutoNegotiation, Mode::Speed10Full, Mode::Speed100Full, Mode::Speed1000Full};
	return {};
}

std::optional<EthPhyLinkMode> ZelkLirr3Settings::getPhyLinkModeFor(Network network) const {
	const auto netid = network.getNetID();
	// Past this test the network is ETHERNET_01, AE_01 or a T1S port, so whatever gets beyond the
	// next two branches is AE_01.
	if (settingsAsRead.empty() || (netid != ETHERNET_01 && netid != AE_01 && !IsT1SPort(netid))) {
		fail(EventType::ParameterOutOfRange);
		return std::nullopt;
	}
	if (netid == ETHERNET_01)
		return readLinkMode(getEthernetSettingsFor(network));
	if (IsT1SPort(netid))
		return Mode::Speed10Half;
	const auto* ae = getAESettingsFor(network);
	const auto* port = getEthernetSettingsFor(network);
	if (!ae || !port) {
		fail(EventType::ParameterOutOfRange);
		return std::nullopt;
	}
	// With byte 14 at 0x08 the mask keeps 0x08 and the shift gives 2, which is Select1000.
	const uint8_t selection = (ae->bytes[SpeedSelectionByte] & SpeedSelectionMask) >> SpeedSelectionShift;
	// Either block can ask for negotiation, so the flag in the Ethernet block wins over a fixed
	// speed selection.
	if (selection == SelectNegotiation || (port->bytes[AutoNegotiateFlagByte] & AutoNegotiate))
		return Mode::AutoNegotiation;
	if (selection == Select100)
		return Mode::Speed100Full;
	if (selection == Select1000)
		return Mode::Speed1000Full;
	// Selection 0 without the flag names no mode.
	fail(EventType::ParameterOutOfRange);
	return std::nullopt;
}

bool ZelkLirr3Settings::setPhyLinkModeFor(Network network, EthPhyLinkMode mode) {
	if (!supportsLinkMode(network, mode) || settings.empty())
		return false;
	const auto netid = network.getNetID();
	if (IsT1SPort(netid))
		return true; // their one mode is the only one their PHYs have
	uint8_t* port = writableBlock(getEthernetSettingsFor(network));
	if (netid == ETHERNET_01) {
		if (!port) {
			fail(EventType::ParameterOutOfRange);
			return false;
		}
		WriteLinkMode(port, mode);
		return true;
	}
	uint8_t* ae = writableBlock(getAESettingsFor(network));
	if (disabled || readOnly || !ae || !port) {
		fail(EventType::ParameterOutOfRange);
		return false;
	}
	// Anything but the two fixed speeds is stored as negotiation; the supported list for AE_01
	// leaves only AutoNegotiation for that case.
	const uint8_t selection = mode == Mode::Speed100Full    ? Select100
	                          : mode == Mode::Speed1000Full ? Select1000
	                                                        : SelectNegotiation;
	// Changes bits 2 and 3 alone: 0xF1 with Speed1000Full becomes 0xF1 | 0x08 = 0xF9.
	ae[SpeedSelectionByte] = static_cast<uint8_t>((ae[SpeedSelectionByte] & ~SpeedSelectionMask) |
	                                              (selection << SpeedSelectionShift));
	// Keeps the Ethernet block in step, since getPhyLinkModeFor reads its negotiation flag as
	// well.
	WriteLinkMode(port, mode);
	return true;
}

bool ZelkLirr3Settings::setPhyRoleFor(Network network, AELinkMode mode) {
	const auto role = static_cast<uint32_t>(mode);
	// The cast to unsigned turns a negative mode into a large number, so one upper bound rejects
	// both ends.
	if (role > static_cast<uint32_t>(AELinkMode::Follower) || disabled || readOnly || network.getNetID() != AE_01) {
		fail(EventType::ParameterOutOfRange);
		return false;
	}
	uint8_t* ae = writableBlock(getAESettingsFor(network));
	uint8_t* port = writableBlock(getEthernetSettingsFor(network));
	if (!ae || !port) {
		fail(EventType::ParameterOutOfRange);
		return false;
	}
	ae[RoleByte] = static_cast<uint8_t>(role);
	uint8_t bits = port[RoleBitsByte];
	// Starting from 0x05, Automatic keeps 0x05, Leader gives 0x00 and Follower gives 0x01.
	// Automatic leaves the fixed-role bit as it was.
	if (mode == AELinkMode::Automatic)
		bits |= PhyChoosesRole;
	else if (mode == AELinkMode::Leader)
		bits &= static_cast<uint8_t>(~(PhyChoosesRole | SecondRole));
	else
		bits = static_cast<uint8_t>((bits & ~PhyChoosesRole) | SecondRole);
	port[RoleBitsByte] = bits;
	return true;
}

std::optional<AELinkMode> ZelkLirr3Settings::getPhyRoleFor(Network network) const {
	const auto* ae = network.getNetID() == AE_01 ? getAESettingsFor(network) : nullptr;
	if (!ae) {
		fail(EventType::ParameterOutOfRange);
		return std::nullopt;
	}
	const uint8_t role = ae->bytes[RoleByte];
	// A stored value other than 1 or 2 reads as Automatic and is not reported as a failure.
	return role == 1 || role == 2 ? static_cast<AELinkMode>(role) : AELinkMode::Automatic;
}

std::optional<unsigned> ZelkLirr3Settings::phyEnableBitOf(Network network) const {
	const auto type = network.getType();
	const auto index = Network::GetScrivoNetworkFromNetID(network.getNetID());
	if ((type != Network::Type::Ethernet && type != Network::Type::AutomotiveEthernet) || !index) {
		fail(EventType::ParameterOutOfRange);
		return std::nullopt;
	}
	return static_cast<unsigned>(*index);
}

std::optional<bool> ZelkLirr3Settings::getPhyEnableFor(Network network) const {
	if (settingsAsRead.empty()) {
		fail(EventType::SettingsReadError);
		return std::nullopt;
	}
	const auto bit = phyEnableBitOf(network);
	if (!bit)
		return std::nullopt;
	// A network beyond the mask has no bit and reads as not enabled, while setPhyEnableFor rejects
	// it.
	if (*bit > LastPhyEnableBit)
		return false;
	// Fewer than 172 + 16 = 188 bytes cannot hold the whole mask, and the index below could run
	// past the end.
	if (settingsAsRead.size() < PhyEnableMaskOffset + PhyEnableMaskBytes) {
		fail(EventType::SettingNotAvailable);
		return std::nullopt;
	}
	return ((settingsAsRead[PhyEnableMaskOffset + *bit / 8] >> (*bit % 8)) & 1) != 0;
}

bool ZelkLirr3Settings::setPhyEnableFor(Network network, bool enable) {
	if (settings.empty())
		return false;
	const auto bit = phyEnableBitOf(network);
	if (!bit)
		return false;
	if (*bit > LastPhyEnableBit) {
		fail(EventType::ParameterOutOfRange);
		return false;
	}
	if (settings.size() < PhyEnableMaskOffset + PhyEnableMaskBytes) {
		fail(EventType::SettingNotAvailable);
		return false;
	}
	// Two little-endian u64 words: bit n is bit n % 8 of byte n / 8.
	uint8_t& byte = settings[PhyEnableMaskOffset + *bit / 8];
	// Bit 93, for example, is bit 5 of byte 172 + 11 = 183, so the mask is 0x20 and the other
	// networks' bits stay.
	const auto mask = static_cast<uint8_t>(1u << (*bit % 8));
	byte = enable ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
	return true;
}

} // namespace velnor
