/*
 * Finds the ports in three passes over sysfs: collect the driver's interfaces that have exactly
 * one tty, drop those whose uevent does not yield a product for the vendor, then append a record
 * for each one left. The passes share a map keyed by interface name, which also fixes the order of
 * the results. A port that fails a step is left out without an event.
 */
#include "velnor/platform/posix/cdcacm.h"
#include "velnor/platform/posix/cdcacmsysfs.h"
#include "velnor/platform/posix/directory.h"
#include "velnor/platform/posix/usbvendor.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>

namespace velnor {

namespace {

// sysfs attributes are at most a page; anything longer is not one.
constexpr std::streamsize AttributeLimit = 64 * 1024;

// The file's text, or empty when it cannot be read.
std::string ReadAttribute(const std::string& path) {
	std::ifstream file(path, std::ios::binary);
	std::string text(AttributeLimit, '\0');
	file.read(text.data(), AttributeLimit);
	// A file shorter than the limit leaves the stream in a failed state, so the count decides, not
	// the state. A file that did not open counts 0 and gives an empty text.
	text.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
	return text;
}

bool StartsWithDigit(const std::string& name) {
	return !name.empty() && name[0] >= '0' && name[0] <= '9';
}

// productId stays 0 until the second pass fills it in.
struct Port {
	std::string tty;
	uint16_t productId = 0;
};

} // namespace

void CDCACM::Find(std::vector<FoundDevice>& found) {
	FindUnder("/sys", found);
}

void CDCACM::FindUnder(const std::string& sysfsRoot, std::vector<FoundDevice>& found) {
	const std::string driverFolder = sysfsRoot + "/bus/usb/drivers/cdc_acm/";

	// The driver's folder links every USB interface it serves ("1-1.2:1.0")
	// beside attributes and its bind files. Ordered by interface name.
	std::map<std::string, Port> ports;
	const Directory driver(driverFolder);
	for (const auto& entry : driver.listing()) {
		// Both tests are needed: the folder's "module" entry is a link too, but starts with a
		// letter.
		if (!StartsWithDigit(entry.name) || entry.type != DT_LNK)
			continue;
		const Directory ttys(driverFolder + entry.name + "/tty");
		// Also guarantees that front() below has an element.
		if (ttys.listing().size() != 1)
			continue;
		ports[entry.name] = Port{ttys.listing().front().name, 0};
	}

	for (auto it = ports.begin(); it != ports.end();) {
		const auto product =
		    CDCACMSysfs::ReadProduct(ReadAttribute(sysfsRoot + "/class/tty/" + it->second.tty + "/device/uevent"), UsbVendorId);
		if (product) {
			it->second.productId = *product;
			++it;
		} else {
			// erase returns the next entry, so the iterator is advanced only in the other branch.
			it = ports.erase(it);
		}
	}

	for (const auto& [interface, port] : ports) {
		const auto usbDevice = CDCACMSysfs::DeviceOfInterface(interface);
		if (!usbDevice)
			continue;
		const auto handle = CDCACMSysfs::ReadHandle(port.tty);
		if (!handle)
			continue;
		const std::string serial =
		    CDCACMSysfs::ReadSerial(ReadAttribute(sysfsRoot + "/bus/usb/devices/" + std::string(*usbDevice) + "/serial"));

		FoundDevice& record = found.emplace_back();
		record.handle = *handle;
		// Copies no terminator; ReadSerial has already cut the text to SerialLength.
		std::copy(serial.begin(), serial.end(), record.serial);
		record.productId = port.productId;
		// The driver keeps a reference to the device, which must therefore outlive it.
		record.makeDriver = [](EventReporter report, teskdevice_t& device) {
			return std::unique_ptr<Driver>(std::make_unique<CDCACM>(report, device));
		};
	}
}

} // namespace velnor
