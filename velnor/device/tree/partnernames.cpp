/*
 * Chooses a product name by the serial's last character; the first matching entry wins, and an
 * empty serial matches none.
 */
#include "velnor/device/tree/partnernames.h"

#include <cstring>

namespace velnor {

std::string PartnerProductName(const Device& device, std::initializer_list<PartnerName> names) {
	const size_t length = strnlen(device.deviceRecord.serial, sizeof(device.deviceRecord.serial));
	if (length > 0) {
		const char last = device.deviceRecord.serial[length - 1];
		for (const PartnerName& name : names) {
			if (name.lastSerialCharacter == last)
				return name.productName;
		}
	}
	// The qualified call bypasses virtual dispatch, so an override calling this function doesn't
	// recurse.
	return device.Device::getProductName();
}

} // namespace velnor
