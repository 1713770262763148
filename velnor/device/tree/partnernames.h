#pragma once

#include "velnor/device/device.h"

#include <initializer_list>
#include <string>

namespace velnor {

// Some devices are sold under a partner's brand, told apart by the last
// character of their serial number.
struct PartnerName {
	char lastSerialCharacter;
	const char* productName;
};

// The partner name for the device's serial, compared exactly; otherwise the
// generic name of the device's type.
std::string PartnerProductName(const Device& device, std::initializer_list<PartnerName> names);

} // namespace velnor
