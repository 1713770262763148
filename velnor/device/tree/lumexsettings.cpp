#include "velnor/device/tree/lumexsettings.h"

namespace velnor {

std::optional<uint16_t> LumexSettings::ReadTerminationWord(const std::vector<uint8_t>& structure) {
	// A device may send a structure of any length.
	if (structure.size() < TerminationOffset + 2)
		return std::nullopt;
	return static_cast<uint16_t>(structure[TerminationOffset] | (structure[TerminationOffset + 1] << 8));
}

bool LumexSettings::refresh() {
	if (!IDeviceSettings::refresh())
		return false;
	// A structure too short for the word has no termination state; masks of
	// an earlier structure must not stand for it.
	const uint16_t word = ReadTerminationWord(settingsAsRead).value_or(0);
	pendingTerminationEnables = word;
	activeTerminationEnables = word;
	return true;
}

bool LumexSettings::apply(bool temporary) {
	if (settings.size() >= TerminationOffset + 2) {
		// Only the low 16 bits have a place in the structure.
		settings[TerminationOffset] = static_cast<uint8_t>(pendingTerminationEnables);
		settings[TerminationOffset + 1] = static_cast<uint8_t>(pendingTerminationEnables >> 8);
	}
	if (!IDeviceSettings::apply(temporary))
		return false;
	if (const auto word = ReadTerminationWord(settings))
		activeTerminationEnables = *word;
	return true;
}

const uint64_t* LumexSettings::getTerminationEnables() const {
	return ReadTerminationWord(settingsAsRead) ? &activeTerminationEnables : nullptr;
}

uint64_t* LumexSettings::getMutableTerminationEnables() {
	return ReadTerminationWord(settings) ? &pendingTerminationEnables : nullptr;
}

} // namespace velnor
