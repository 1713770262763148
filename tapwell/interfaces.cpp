/*
 * Searches for devices through the velnor library and prints the extcap answers about them.
 * Standard output carries nothing but lines for Wireshark, and explanations go to standard error.
 * The serial number ties the two answers together: the interface list shows it encoded, and a
 * later configuration query is matched against that same encoded form in a new search.
 */
#include "tapwell/interfaces.h"

#include "tapwell/extcaplines.h"
#include "velnor/api/velnorcpp.h"
#include "velnor/platform/posix/pivotd.h"
#include "velnor/platform/posix/pivotdprotocol.h"

#include <cstring>
#include <fmt/format.h>
#include <iostream>

namespace {

// Gives "no device", or for two devices "only A1, B2", worded to follow a verb such as "lists" or
// "show".
std::string listed_serials(const std::vector<std::shared_ptr<velnor::Device>>& devices) {
	if (devices.empty())
		return "no device";
	std::string text = "only";
	for (size_t i = 0; i < devices.size(); i++)
		text += (i == 0 ? " " : ", ") + device_serial(*devices[i]);
	return text;
}

} // namespace

std::string device_serial(const velnor::Device& device) {
	const auto& serial = device.deviceRecord.serial;
	// strnlen stops at the field's size, so a serial number that fills it without a terminating
	// zero is not read past its end. The reference above matters: a plain auto would turn an array
	// into a pointer, and sizeof would measure that.
	return std::string(serial, strnlen(serial, sizeof(serial)));
}

device_search search_devices() {
	// An error left by earlier work would be taken for the search's.
	velnor::GetLastError();
	device_search search;
	search.through_daemon = velnor::Pivotd::Enabled();
	search.devices = velnor::FindAllDevices();
	// The error is kept even when devices were found, so whether the search succeeded has to be
	// judged by the device list.
	if (auto error = velnor::GetLastError(); error.getType() != velnor::APIEvent::Type::NoErrorFound)
		search.error = std::move(error);
	return search;
}

std::string search_outcome(const device_search& search) {
	// A direct search reports the devices it shows and adds any error in parentheses, as some
	// transports may have answered.
	if (!search.through_daemon) {
		const std::string shown = "raw Ethernet, USB serial and USB show " + listed_serials(search.devices);
		return search.error ? fmt::format("{} ({})", shown, search.error->getDescription()) : shown;
	}
	const std::string daemon =
	    fmt::format("the device-sharing daemon on UDP {}:{}", velnor::PivotdProtocol::DiscoveryAddressText,
	                velnor::PivotdProtocol::DiscoveryPort);
	// Here the error takes the place of the device list, and the text names the setting that
	// bypasses the daemon.
	if (search.error)
		return fmt::format("{}: {} (with LIBVELNOR_USE_PIVOTD=0, tapwell searches raw Ethernet, USB serial and USB "
		                   "itself)",
		                   daemon, search.error->getDescription());
	return daemon + " lists " + listed_serials(search.devices);
}

bool interfaces() {
	// The header goes out before the search, which may take long or find
	// nothing.
	std::cout << extcap_header_line() << std::endl;
	const device_search search = search_devices();
	for (const auto& device : search.devices)
		std::cout << extcap_interface_line(device_serial(*device), device->describe()) << std::endl;
	// An empty list is still a valid answer, so the reason goes to standard error and the result
	// stays true.
	if (search.devices.empty())
		std::cerr << "tapwell: no device found: " << search_outcome(search) << std::endl;
	return true;
}

std::shared_ptr<velnor::Device> find_device(const std::string& serial,
                                            const std::vector<std::shared_ptr<velnor::Device>>& devices) {
	// The listing shows serial numbers encoded, and Wireshark hands back what
	// it was shown; ordinary serial numbers encode to themselves.
	for (const auto& device : devices) {
		// Encodes the device's side instead of decoding the argument. A serial number "A%1" is
		// listed as "A%251", and only that form finds it.
		if (extcap_text(device_serial(*device)) == serial)
			return device;
	}
	return nullptr;
}

std::shared_ptr<velnor::Device> find_device(const std::string& serial) {
	// Runs a search of its own and does not look at the library's last error; a caller that must
	// explain a miss uses search_devices and the other overload.
	return find_device(serial, velnor::FindAllDevices());
}

bool config(const std::string& serial) {
	// Looked up before anything is printed, so an unknown serial number leaves standard output
	// empty.
	const auto device = find_device(serial);
	if (!device)
		return false;
	for (const auto& line : extcap_config_lines(device->supportedRXNetworks))
		std::cout << line << std::endl;
	return true;
}
