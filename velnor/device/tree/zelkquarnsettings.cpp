/*
 * Reads and writes one mode, enable and speed byte per PHY in a settings structure, translating
 * link speeds to and from byte codes. Setters write to settings, while getters look at
 * settingsAsRead. Each accessor checks the index first and the length of the structure before it
 * forms an offset.
 */
#include "velnor/device/tree/zelkquarnsettings.h"

namespace velnor {

namespace {

using Mode = EthPhyLinkMode;

constexpr uint8_t MaxMode = 2;
// Speed codes of the speed array.
constexpr uint8_t Code100 = 0;
constexpr uint8_t Code1000 = 1;
constexpr uint8_t Code10 = 2;

} // namespace

// The speed array lies last, so reaching its end at byte 342 means the mode and enable arrays are
// there too.
bool ZelkQuarnSettings::HoldsArrays(const std::vector<uint8_t>& structure) {
	return structure.size() >= PhySpeedOffset + PhyCount;
}

bool ZelkQuarnSettings::validIndex(uint8_t index) const {
	if (index < PhyCount)
		return true;
	fail(APIEvent::Type::ParameterOutOfRange);
	return false;
}

bool ZelkQuarnSettings::setPhyMode(uint8_t index, AELinkMode mode) {
	// A bad index is reported as an event; a structure too short for the arrays just makes the
	// call return false.
	if (!validIndex(index) || !HoldsArrays(settings))
		return false;
	// The range check comes before the narrowing to a byte, so a larger value cannot wrap into the
	// valid range.
	if (static_cast<uint32_t>(mode) > MaxMode) {
		fail(APIEvent::Type::ParameterOutOfRange);
		return false;
	}
	settings[PhyModeOffset + index] = static_cast<uint8_t>(mode);
	return true;
}

bool ZelkQuarnSettings::setPhyEnable(uint8_t index, bool enable) {
	if (!validIndex(index) || !HoldsArrays(settings))
		return false;
	settings[PhyEnableOffset + index] = enable ? 1 : 0;
	return true;
}

bool ZelkQuarnSettings::setPhySpeed(uint8_t index, EthPhyLinkMode mode) {
	if (!validIndex(index) || !HoldsArrays(settings))
		return false;
	uint8_t code = 0;
	switch (mode) {
	case Mode::Speed100Full: code = Code100; break;
	// The PHYs negotiate at their top speed: a negotiated link reads back as 1000 Mbit/s.
	case Mode::Speed1000Full:
	case Mode::AutoNegotiation: code = Code1000; break;
	case Mode::Mode10: code = Code10; break;
	// Returning here leaves the stored speed byte as it was.
	default: fail(APIEvent::Type::ParameterOutOfRange); return false;
	}
	settings[PhySpeedOffset + index] = code;
	return true;
}

std::optional<AELinkMode> ZelkQuarnSettings::getPhyMode(uint8_t index) {
	if (!validIndex(index) || !HoldsArrays(settingsAsRead))
		return std::nullopt;
	const uint8_t mode = settingsAsRead[PhyModeOffset + index];
	// A stored byte above 2 is reported and gives no value, so the cast yields just the modes that
	// setPhyMode accepts.
	if (mode > MaxMode) {
		fail(APIEvent::Type::ParameterOutOfRange);
		return std::nullopt;
	}
	return static_cast<AELinkMode>(mode);
}

std::optional<bool> ZelkQuarnSettings::getPhyEnable(uint8_t index) {
	if (!validIndex(index))
		return std::nullopt;
	// A structure too short for the arrays reads as disabled, where the mode and speed getters
	// return no value; here an empty result means a bad index.
	return HoldsArrays(settingsAsRead) && settingsAsRead[PhyEnableOffset + index] != 0;
}

std::optional<EthPhyLinkMode> ZelkQuarnSettings::getPhySpeed(uint8_t index) {
	if (!validIndex(index) || !HoldsArrays(settingsAsRead))
		return std::nullopt;
	switch (settingsAsRead[PhySpeedOffset + index]) {
	case Code100: return Mode::Speed100Full;
	case Code1000: return Mode::Speed1000Full;
	case Code10: return Mode::Mode10;
	default: fail(APIEvent::Type::ParameterOutOfRange); return std::nullopt;
	}
}

} // namespace velnor
