#pragma once

#include "velnor/device/founddevice.h"

#include <cstdint>
#include <cstring>

namespace velnor {
class Device;
}

// The identity record of a device, kept inside the device it names. Transports
// hold references to it, so its layout is fixed: 23 bytes without gaps.
struct __attribute__((packed)) teskdevice_t {
	teskdevice_t() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
	// The serial array is copied as it stands, all seven bytes.
	teskdevice_t(const velnor::FoundDevice& found, uint32_t deviceType)
	    : device(nullptr), handle(found.handle), type(deviceType) {
		std::memcpy(serial, found.serial, sizeof(serial));
	}

	velnor::Device* device;
	int32_t handle;
	uint32_t type;
	char serial[7];
};

static_assert(sizeof(teskdevice_t) == 23, "teskdevice_t must be packed into 23 bytes");
