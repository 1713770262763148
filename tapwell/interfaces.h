#pragma once

#include "velnor/api/event.h"
#include "velnor/device/device.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// One device search, and what is needed to say what it asked and what failed
// when it does not give the caller the device it wanted.
struct device_search {
	std::vector<std::shared_ptr<velnor::Device>> devices;
	// Through the device-sharing daemon, or on the direct transports.
	bool through_daemon = true;
	// The last error the search raised on this thread, if any.
	std::optional<velnor::APIEvent> error;
};

// Runs `velnor::FindAllDevices` and takes the error it left on this thread.
device_search search_devices();

// What the search asked and why it came back without the wanted device, for
// a one-line reason: the daemon's address and its failure or the devices it
// lists; the direct transports and what they show.
std::string search_outcome(const device_search& search);

// Prints the extcap interface list: the header line, then one line per device
// that the library finds, in the finder's order. A search that finds none
// says why on standard error. Always true.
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
