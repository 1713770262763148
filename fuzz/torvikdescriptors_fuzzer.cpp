// Feeds arbitrary bytes to the USB access library's reading of a device's
// sysfs `descriptors`, as each kind of device.
//
// Input: the bytes of the file. The ids are read only from a whole device
// descriptor, and the walk never reads past the bytes; an endpoint it takes
// is one of the kind's own addresses.

#include "fuzz/fuzzcheck.h"
#include "velnor/platform/posix/torvikdescriptors.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	const std::span<const uint8_t> descriptors(data, size);
	const auto ids = velnor::torvik::ReadDeviceIds(descriptors);
	fuzz::Check(ids.has_value() == (size >= 18));
	for (const libtorvik_device_type type :
	     {LIBTORVIK_DEVICE_TYPE_BULK_STATUS, LIBTORVIK_DEVICE_TYPE_BULK_REQUEST, LIBTORVIK_DEVICE_TYPE_REPORT}) {
		libtorvik_found_device found{};
		found.type = type;
		velnor::torvik::ReadConfiguration(descriptors, found);
		fuzz::Check(found.bulk_out.address == 0 || found.bulk_out.address == 0x02);
		fuzz::Check(found.bulk_in.address == 0 || found.bulk_in.address == (type == 0 ? 0x81 : 0x82));
		if (type == LIBTORVIK_DEVICE_TYPE_REPORT)
			fuzz::Check(found.bulk_in.address == 0 && found.bulk_out.address == 0);
	}
	return 0;
}
