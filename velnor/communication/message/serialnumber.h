#pragma once

#include <cstdint>
#include <string>

namespace velnor {

// Serial numbers are six base-36 characters, or decimal digits for the
// numbers of older devices. These live below the device layer so that the
// serial-number reply can be decoded there; the device class offers them as
// its own statics.

// Whether a serial text is read as a decimal number: a single digit, or a
// text whose first two characters are digits.
bool SerialStringIsNumeric(const std::string& serial);
// 0 when the text is neither a decimal number that fits an int32 nor six
// base-36 characters.
uint32_t SerialStringToNum(const std::string& serial);
// Decimal digits below "0A0000" (16796160), six base-36 digits from there to
// "ZZZZZZ", and "0" for 0 and for numbers past the six-digit range.
std::string SerialNumToString(uint32_t serial);

} // namespace velnor
