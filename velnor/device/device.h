#pragma once

#include <cstdint>
#include <string>

namespace velnor {

// One interface device. The serial-number conversions are static so that the
// finder and the decoder can use them before any device object exists.
class Device {
public:
	// Whether a serial text is read as a decimal number: a single digit, or a
	// text whose first two characters are digits.
	static bool SerialStringIsNumeric(const std::string& serial);
	// 0 when the text is neither a decimal number that fits an int32 nor six
	// base-36 characters.
	static uint32_t SerialStringToNum(const std::string& serial);
	// "0" for numbers that have no text form.
	static std::string SerialNumToString(uint32_t serial);
};

} // namespace velnor
