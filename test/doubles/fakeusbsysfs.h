#pragma once

// Device entries under /sys/bus/usb/devices, as the USB access library's
// search reads them: a `descriptors` file (the device descriptor followed by
// the configuration), `busnum`, `devnum` and, when given, `serial`. Only a
// test that runs in a mount namespace of its own with a tmpfs on /sys/bus may
// write there (test/doubles/with-fake-sysfs); FakeUsbSysfs::Available tells.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velnor::sim {

struct UsbEndpoint {
	uint8_t address;
	uint16_t maxPacket;
};

// A device descriptor of these ids, then one configuration with one
// interface holding the endpoints.
std::vector<uint8_t> UsbDescriptors(uint16_t vendor, uint16_t product, uint8_t interfaces,
                                    const std::vector<UsbEndpoint>& endpoints);

class FakeUsbSysfs {
public:
	// True when /sys/bus/usb/devices can be written: a fake tree of this
	// process's own.
	static bool Available();

	FakeUsbSysfs();
	// Removes every entry it made.
	~FakeUsbSysfs();
	FakeUsbSysfs(const FakeUsbSysfs&) = delete;
	FakeUsbSysfs& operator=(const FakeUsbSysfs&) = delete;

	// Files are written as given: a number's text ends in a line feed.
	void add(const std::string& entry, const std::vector<uint8_t>& descriptors, const std::string& busnum,
	         const std::string& devnum, const std::optional<std::string>& serial);
	void remove(const std::string& entry);

private:
	std::vector<std::string> entries;
};

} // namespace velnor::sim
