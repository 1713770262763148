#pragma once

#include "velnor/device/tree/chipinfo.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace velnor {

// One chip's firmware version, most significant byte first.
struct VersionReport {
	ChipID id;
	std::string name;
	uint8_t major = 0;
	uint8_t minor = 0;
	uint8_t maintenance = 0;
	uint8_t build = 0;

	bool operator==(const VersionReport&) const = default;
};

// One MISC or EMISC pin of a model.
struct MiscIOPin {
	// Counted from 1.
	size_t number;
	bool supportsDigitalIn;
	bool supportsDigitalOut;
	bool supportsAnalogIn;
};

} // namespace velnor
