#pragma once

#include <cstdint>
#include <string>

namespace velnor {

// The text form of a device serial number: decimal digits below "0A0000"
// (16796160), six base-36 digits from there to "ZZZZZZ", and "0" for 0 and for
// numbers past the six-digit range. Lives here rather than on the device so
// that the serial-number reply can be decoded below the device layer.
std::string SerialNumToString(uint32_t serial);

} // namespace velnor
