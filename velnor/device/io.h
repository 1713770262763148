#pragma once

#include <cstdint>

namespace velnor {

// The kinds of input/output lines a device may have; lines are numbered from 1.
enum class IO : uint8_t {
	EthernetActivation = 0,
	USBHostPower = 1,
	BackupPowerEnabled = 2,
	// Read only.
	BackupPowerGood = 3,
	// Read only: MISC and EMISC pins, digital or analog.
	Misc = 4,
	EMisc = 5,
};

} // namespace velnor
