#pragma once

// FakeSysfs: the part of a sysfs tree that shows USB serial (CDC-ACM) ports,
// built under any folder: a temporary one for the finder's own tests, or
// /sys itself inside a private mount namespace (privatedevices.h), where the
// programs under test look for it.
//
//   <root>/devices/usb1/<device>/serial                      the device's serial
//   <root>/devices/usb1/<device>/<interface>/uevent          PRODUCT=<vid>/<pid>/...
//   <root>/devices/usb1/<device>/<interface>/tty/<tty>/device -> the interface
//   <root>/bus/usb/drivers/cdc_acm/<interface>               -> the interface
//   <root>/bus/usb/devices/<device>                          -> the device
//   <root>/class/tty/<tty>                                   -> the tty folder
//
// <device> is the interface name up to its ":" ("1-1" of "1-1:1.0").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velnor::sim {

struct AcmPortSpec {
	std::string interface = "1-1:1.0";
	// The entries of the interface's tty folder; the first is the port. The
	// folder itself is made only with `ttyFolder`.
	std::vector<std::string> ttys = {"ttyACM0"};
	bool ttyFolder = true;
	// The interface's uevent text; see Uevent.
	std::string uevent;
	// The device's serial file; none: the device has no serial file.
	std::optional<std::string> serial = std::string("SA0001\n");
};

class FakeSysfs {
public:
	// Makes the cdc_acm driver's folder under `root`, with the attribute files
	// a real one holds beside its interface links.
	explicit FakeSysfs(std::string root);

	// The uevent text of a CDC-ACM interface of a USB device with these ids,
	// as the kernel writes it (hexadecimal without leading zeros).
	static std::string Uevent(uint16_t vendor, uint16_t product);

	void addPort(const AcmPortSpec& port);
	// Its links and folders go, as when the device is unplugged.
	void removePort(const AcmPortSpec& port);

	const std::string& root() const { return rootFolder; }

private:
	std::string rootFolder;

	std::string deviceFolder(const AcmPortSpec& port) const;
	std::string interfaceFolder(const AcmPortSpec& port) const;
};

} // namespace velnor::sim
