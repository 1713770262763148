/*
 * Edits the analog output words of a settings copy in memory: one setter switches a pin's output
 * on or off, the other picks its voltage level. Both pass the same gate first, which checks state,
 * pin and size in that order, then read a 16-bit word, change the pin's bits and write the word
 * back.
 */
#include "velnor/device/tree/zelkmirrasettings.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

constexpr uint8_t MaxLevel = 5;
constexpr unsigned Pin1LevelShift = 8;
constexpr unsigned BitsPerLevel = 4;

} // namespace

bool ZelkMirraSettings::analogOutputWritable(uint8_t pin) const {
	if (!stateAllows({StateCheck::Loaded, StateCheck::Disabled, StateCheck::Writable}))
		return false;
	if (pin != 1 && pin != 2) {
		fail(APIEvent::Type::ParameterOutOfRange);
		return false;
	}
	// The enable word has the highest offset of the three, so a copy that reaches its end at byte
	// 442 also holds the other two.
	if (settings.size() < AnalogEnableOffset + sizeof(uint16_t)) {
		fail(APIEvent::Type::SettingNotAvailable);
		return false;
	}
	return true;
}

bool ZelkMirraSettings::setMiscIOAnalogOutputEnabled(uint8_t pin, bool enable) {
	if (!analogOutputWritable(pin))
		return false;
	// Pin 1 gives bit 0 and pin 2 bit 1; the gate has ruled out pin 0, whose shift count would be
	// negative.
	const auto bit = static_cast<uint16_t>(1u << (pin - 1));
	const uint16_t enabled = littleendian::Read<uint16_t>(settings, AnalogEnableOffset);
	// The output mask keeps the pin once it has been an analog output; only the enable mask follows the switch.
	if (enable) {
		const uint16_t outputs = littleendian::Read<uint16_t>(settings, OutputMaskOffset);
		littleendian::Write<uint16_t>(settings, OutputMaskOffset, static_cast<uint16_t>(outputs | bit));
	}
	littleendian::Write<uint16_t>(settings, AnalogEnableOffset,
	                              enable ? static_cast<uint16_t>(enabled | bit) : static_cast<uint16_t>(enabled & ~bit));
	return true;
}

bool ZelkMirraSettings::setMiscIOAnalogOutput(uint8_t pin, MiscIOAnalogVoltage voltage) {
	if (!analogOutputWritable(pin))
		return false;
	const auto level = static_cast<uint8_t>(voltage);
	if (level > MaxLevel) {
		fail(APIEvent::Type::ParameterOutOfRange);
		return false;
	}
	// Pin 1 shifts by 8 and pin 2 by 12. With levels 0x2100, pin 2 and level 5, clearing the top
	// nibble leaves 0x0100 and the result is 0x5100.
	const unsigned shift = Pin1LevelShift + BitsPerLevel * (pin - 1u);
	const uint16_t levels = littleendian::Read<uint16_t>(settings, AnalogLevelsOffset);
	const auto kept = static_cast<uint16_t>(levels & ~(0xFu << shift));
	littleendian::Write<uint16_t>(settings, AnalogLevelsOffset, static_cast<uint16_t>(kept | (level << shift)));
	return true;
}

} // namespace velnor
