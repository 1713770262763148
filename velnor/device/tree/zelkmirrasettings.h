#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of ZelkMirra.
class ZelkMirraSettings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 776;
	// u16 words; bit p - 1 stands for MISC pin p.
	static constexpr size_t OutputMaskOffset = 432;
	static constexpr size_t AnalogLevelsOffset = 434; // pin 1 in bits 8-11, pin 2 in bits 12-15
	static constexpr size_t AnalogEnableOffset = 440;

	explicit ZelkMirraSettings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}

	const SettingsLayout& layout() const override;
	bool setMiscIOAnalogOutputEnabled(uint8_t pin, bool enable) override;
	bool setMiscIOAnalogOutput(uint8_t pin, MiscIOAnalogVoltage voltage) override;

private:
	// The checks both setters make, in their order; true when the pin's words may be written.
	bool analogOutputWritable(uint8_t pin) const;
};

} // namespace velnor
