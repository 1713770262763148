#pragma once

#include "velnor/device/device.h"

#include <memory>
#include <string>
#include <vector>

// Prints the extcap interface list: the header line, then one line per device
// that the library finds, in the finder's order. Always true.
bool interfaces();

// The first device whose serial number, as the interface list shows it, is
// `serial` (exact and case-sensitive); empty when none is.
std::shared_ptr<velnor::Device> find_device(const std::string& serial);
std::shared_ptr<velnor::Device> find_device(const std::string& serial,
                                            const std::vector<std::shared_ptr<velnor::Device>>& devices);

// Prints the extcap configuration of the device with that serial number: the
// four network arguments and one value per receive network they can select.
// False, with nothing printed, when there is no such device.
bool config(const std::string& serial);

// The serial number held in the device's identity record.
std::string device_serial(const velnor::Device& device);
