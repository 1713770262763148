#pragma once

#include "velnor/platform/posix/libtorvik.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velnor::torvik {

struct DeviceIds {
	uint16_t vendor;
	uint16_t product;
};

// idVendor and idProduct of the device descriptor at the start of a device's
// sysfs `descriptors`; empty when the bytes hold no whole device descriptor.
std::optional<DeviceIds> ReadDeviceIds(std::span<const uint8_t> descriptors);

// Takes the interface count and, for the record's device type, the bulk
// endpoints from the configuration that follows the device descriptor. Only
// the bytes given are read: a descriptor that runs past them ends the walk.
void ReadConfiguration(std::span<const uint8_t> descriptors, libtorvik_found_device& found);

} // namespace velnor::torvik
