/*
 * Builds and removes the folders, attribute files and symbolic links of a small sysfs tree with
 * ordinary filesystem calls. The constructor lays down the driver folder; addPort then writes one
 * port's real folders under devices/usb1 and links to them from the bus and class folders, and
 * removePort undoes that. The only state is the root path, so removePort has to be given the same
 * interface and tty names that addPort got.
 */
#include "test/doubles/fakesysfs.h"

#include <filesystem>
#include <fmt/format.h>
#include <fstream>

namespace velnor::sim {

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& text) {
	fs::create_directories(path.parent_path());
	std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void Link(const fs::path& at, const fs::path& target) {
	fs::create_directories(at.parent_path());
	// Creating a symlink fails where something already exists, so an old link goes first and the
	// same port can be added again. Only the link is removed, not the folder it points to.
	fs::remove(at);
	fs::create_directory_symlink(target, at);
}

// A name without ":" comes back whole, because substr then gets npos as its length.
std::string DeviceOf(const std::string& interface) {
	return interface.substr(0, interface.find(':'));
}

} // namespace

FakeSysfs::FakeSysfs(std::string root) : rootFolder(std::move(root)) {
	const fs::path driver = fs::path(rootFolder) / "bus/usb/drivers/cdc_acm";
	fs::create_directories(driver);
	for (const char* attribute : {"bind", "unbind", "new_id", "remove_id", "uevent"})
		WriteFile(driver / attribute, "");
	Link(driver / "module", fs::path(rootFolder) / "module/cdc_acm");
	fs::create_directories(fs::path(rootFolder) / "module/cdc_acm");
}

// PRODUCT has the ids in lower case without padding, MODALIAS in upper case padded to four digits:
// vendor 0x0ABC and product 0x0012 give "PRODUCT=abc/12/100" and "v0ABCp0012".
std::string FakeSysfs::Uevent(uint16_t vendor, uint16_t product) {
	return fmt::format("DEVTYPE=usb_interface\nDRIVER=cdc_acm\nPRODUCT={:x}/{:x}/100\nTYPE=239/2/1\n"
	                   "INTERFACE=2/2/1\nMODALIAS=usb:v{:04X}p{:04X}d0100dcEFdsc02dp01ic02isc02ip01in00\n",
	                   vendor, product, vendor, product);
}

std::string FakeSysfs::deviceFolder(const AcmPortSpec& port) const {
	return rootFolder + "/devices/usb1/" + DeviceOf(port.interface);
}

std::string FakeSysfs::interfaceFolder(const AcmPortSpec& port) const {
	return deviceFolder(port) + "/" + port.interface;
}

void FakeSysfs::addPort(const AcmPortSpec& port) {
	const fs::path root(rootFolder);
	const fs::path device = deviceFolder(port);
	const fs::path interface = interfaceFolder(port);
	fs::create_directories(interface);
	WriteFile(interface / "uevent", port.uevent);
	if (port.serial)
		WriteFile(device / "serial", *port.serial);
	if (port.ttyFolder) {
		fs::create_directories(interface / "tty");
		for (const auto& tty : port.ttys) {
			fs::create_directories(interface / "tty" / tty);
			Link(interface / "tty" / tty / "device", interface);
			Link(root / "class/tty" / tty, interface / "tty" / tty);
		}
	}
	Link(root / "bus/usb/drivers/cdc_acm" / port.interface, interface);
	Link(root / "bus/usb/devices" / DeviceOf(port.interface), device);
}

void FakeSysfs::removePort(const AcmPortSpec& port) {
	const fs::path root(rootFolder);
	fs::remove(root / "bus/usb/drivers/cdc_acm" / port.interface);
	fs::remove(root / "bus/usb/devices" / DeviceOf(port.interface));
	for (const auto& tty : port.ttys)
		fs::remove(root / "class/tty" / tty);
	// This takes the whole device folder, with the serial file and every interface folder below
	// it.
	fs::remove_all(deviceFolder(port));
}

} // namespace velnor::sim
