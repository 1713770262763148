/*
 * Forwards to the namespace's free functions; without the velnor:: prefix each call would find the
 * member of the same name and recurse.
 */
#include "velnor/communication/message/serialnumber.h"

#include "velnor/device/device.h"

namespace velnor {

bool Device::SerialStringIsNumeric(const std::string& serial) {
	return velnor::SerialStringIsNumeric(serial);
}

uint32_t Device::SerialStringToNum(const std::string& serial) {
	return velnor::SerialStringToNum(serial);
}

std::string Device::SerialNumToString(uint32_t serial) {
	return velnor::SerialNumToString(serial);
}

} // namespace velnor
