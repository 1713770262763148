/*
 * Reads USB descriptors from raw bytes: the ids at fixed offsets of the leading device descriptor,
 * then a walk over what follows it. Each descriptor starts with its length and type, and the
 * length leads to the next one. `found.type` must be set before ReadConfiguration, as it selects
 * the IN endpoint; fields without a matching descriptor keep their values.
 */
#include "velnor/platform/posix/torvikdescriptors.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor::torvik {

namespace {

constexpr size_t DeviceDescriptorLength = 18;
constexpr uint8_t DeviceDescriptor = 1;
constexpr uint8_t ConfigurationDescriptor = 2;
constexpr uint8_t InterfaceDescriptor = 4;
constexpr uint8_t EndpointDescriptor = 5;
constexpr uint8_t OutAddress = 0x02;

// The IN endpoint each type reads from; the report type's are fixed and not
// taken from its descriptors.
std::optional<uint8_t> InAddress(libtorvik_device_type type) {
	switch (type) {
		case LIBTORVIK_DEVICE_TYPE_BULK_STATUS:
			// Bit 7 of an endpoint address marks IN: 0x82 is IN endpoint 2, while OutAddress 0x02
			// is OUT endpoint 2.
			return 0x81;
		case LIBTORVIK_DEVICE_TYPE_BULK_REQUEST:
			return 0x82;
		default:
			return std::nullopt;
	}
}

} // namespace

std::optional<DeviceIds> ReadDeviceIds(std::span<const uint8_t> descriptors) {
	if (descriptors.size() < DeviceDescriptorLength)
		return std::nullopt;
	return DeviceIds{littleendian::Read<uint16_t>(descriptors, 8), littleendian::Read<uint16_t>(descriptors, 10)};
}

void ReadConfiguration(std::span<const uint8_t> descriptors, libtorvik_found_device& found) {
	if (descriptors.size() < 2 || descriptors[1] != DeviceDescriptor || descriptors[0] >= descriptors.size())
		return;
	const auto in = InAddress(found.type);
	bool inConfiguration = false;
	bool inInterface = false;
	for (size_t at = descriptors[0]; at + 2 <= descriptors.size();) {
		const uint8_t length = descriptors[at];
		// A length of 0 would keep the walk in place forever, and below 2 there is no type byte.
		if (length < 2 || !littleendian::Holds(descriptors, at, length))
			return;
		const auto descriptor = descriptors.subspan(at, length);
		switch (descriptor[1]) {
			case ConfigurationDescriptor:
				if (length > 4)
					found.interface_count = descriptor[4];
				inConfiguration = true;
				// Endpoints count only after an interface of this configuration.
				inInterface = false;
				break;
			case InterfaceDescriptor:
				inInterface = inConfiguration;
				break;
			case EndpointDescriptor:
				// The packet size takes bytes 4 and 5, hence at least 6. Without an IN address for
				// the type, the OUT endpoint is skipped too.
				if (inInterface && in && length >= 6) {
					const uint8_t address = descriptor[2];
					libtorvik_endpoint* endpoint =
					    address == OutAddress ? &found.bulk_out : address == *in ? &found.bulk_in : nullptr;
					if (endpoint != nullptr) {
						endpoint->address = address;
						endpoint->max_packet_size = littleendian::Read<uint16_t>(descriptor, 4);
					}
				}
				break;
			default:
				break;
		}
		at += length;
	}
}

} // namespace velnor::torvik
