#include "tapwell/interfaces.h"

#include "tapwell/extcaplines.h"
#include "velnor/api/velnorcpp.h"

#include <cstring>
#include <iostream>

std::string device_serial(const velnor::Device& device) {
	const auto& serial = device.deviceRecord.serial;
	return std::string(serial, strnlen(serial, sizeof(serial)));
}

bool interfaces() {
	// The header goes out before the search, which may take long or find
	// nothing.
	std::cout << extcap_header_line() << std::endl;
	for (const auto& device : velnor::FindAllDevices())
		std::cout << extcap_interface_line(device_serial(*device), device->describe()) << std::endl;
	return true;
}

std::shared_ptr<velnor::Device> find_device(const std::string& serial,
                                            const std::vector<std::shared_ptr<velnor::Device>>& devices) {
	// The listing shows serial numbers encoded, and Wireshark hands back what
	// it was shown; ordinary serial numbers encode to themselves.
	for (const auto& device : devices) {
		if (extcap_text(device_serial(*device)) == serial)
			return device;
	}
	return nullptr;
}

std::shared_ptr<velnor::Device> find_device(const std::string& serial) {
	return find_device(serial, velnor::FindAllDevices());
}

bool config(const std::string& serial) {
	const auto device = find_device(serial);
	if (!device)
		return false;
	for (const auto& line : extcap_config_lines(device->supportedRXNetworks))
		std::cout << line << std::endl;
	return true;
}
