// The link modes of Ethernet blocks, shared by the classes that have them.
#include "velnor/device/tree/idevicesettings.h"

#include <algorithm>

namespace velnor {

namespace {

constexpr size_t FlagsByte = 0;
constexpr size_t SpeedByte = 1;
constexpr uint8_t FullDuplex = 0x01;
constexpr uint8_t AutoNegotiate = 0x02;
constexpr uint8_t MaxSpeedCode = 2;

} // namespace

// A null block is accepted, because getEthernetSettingsFor answers null for a network without a
// block; it ends in an event and no value.
std::optional<EthPhyLinkMode> IDeviceSettings::readLinkMode(const EthernetNetworkSettings* block) const {
	if (!block) {
		fail(APIEvent::Type::ParameterOutOfRange);
		return std::nullopt;
	}
	const uint8_t flags = block->bytes[FlagsByte];
	// This bit decides first, so the speed byte is neither read nor checked when it is set.
	if (flags & AutoNegotiate)
		return EthPhyLinkMode::AutoNegotiation;
	const uint8_t speed = block->bytes[SpeedByte];
	// Codes 0 to 2 keep the sum below between 2 and 7: code 1 with the full duplex bit gives 2 + 2
	// + 1 = 5.
	if (speed > MaxSpeedCode) {
		fail(APIEvent::Type::ParameterOutOfRange);
		return std::nullopt;
	}
	// Speed10Half to Speed1000Full: 2 + 2 * speed code + full duplex.
	return static_cast<EthPhyLinkMode>(2 + 2 * speed + (flags & FullDuplex));
}

bool IDeviceSettings::supportsLinkMode(Network network, EthPhyLinkMode mode) const {
	const auto modes = getSupportedPhyLinkModesFor(network);
	if (std::find(modes.begin(), modes.end(), mode) != modes.end())
		return true;
	fail(APIEvent::Type::ParameterOutOfRange);
	return false;
}

bool IDeviceSettings::writeLinkModeFor(Network network, EthPhyLinkMode mode) {
	// The mode is checked first, so an unsupported one raises its event even when the settings are
	// disabled or read-only, which by themselves return false here without one.
	if (!supportsLinkMode(network, mode) || disabled || readOnly)
		return false;
	uint8_t* block = writableBlock(getEthernetSettingsFor(network));
	if (!block)
		return false;
	WriteLinkMode(block, mode);
	return true;
}

void IDeviceSettings::WriteLinkMode(uint8_t* block, EthPhyLinkMode mode) {
	// The other six bits of the byte survive: 0xF3 becomes 0xF0 before the mode's own bits are
	// added.
	uint8_t flags = block[FlagsByte] & static_cast<uint8_t>(~(FullDuplex | AutoNegotiate));
	uint8_t speed = 0;
	switch (mode) {
	case EthPhyLinkMode::AutoNegotiation:
		flags |= FullDuplex | AutoNegotiate;
		speed = 2;
		break;
	case EthPhyLinkMode::Speed10Full: flags |= FullDuplex; break;
	case EthPhyLinkMode::Speed100Half: speed = 1; break;
	case EthPhyLinkMode::Speed100Full:
		flags |= FullDuplex;
		speed = 1;
		break;
	case EthPhyLinkMode::Speed1000Full:
		flags |= FullDuplex;
		speed = 2;
		break;
	default: break; // Speed10Half: both flags clear, speed 0
	}
	block[FlagsByte] = flags;
	block[SpeedByte] = speed;
}

} // namespace velnor
