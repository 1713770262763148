#pragma once

// UsbTestbed: USB devices for a program that reaches them through sysfs and
// usbfs, run under umockdev's preload library (a child process gets it, and
// the testbed's folder, from environment()). Each device is an entry under
// /sys/bus/usb/devices with what the USB access library reads there
// (descriptors, busnum, devnum, serial); a plugged one also has its node at
// /dev/bus/usb/BBB/DDD, whose usbfs calls (claiming and releasing
// interfaces, bulk transfers, submitting, reaping and discarding URBs) a
// FakeUsbDevice answers in front of a SimulatedDevice.
//
// What umockdev does not emulate shapes what can be tested here: poll on
// the node always reports it ready, and the preload serialises the calls on
// one descriptor with a lock that is not fair, so a read held for the
// device's bytes would keep the host's writes waiting. The chips therefore
// answer every read promptly, completing it short when the device has
// nothing to send.
//
// Threads: the chips' calls are answered on umockdev's worker thread; the
// public functions are called from one thread at a time.

#include "test/doubles/fakeusb.h"
#include "test/doubles/fakeusbsysfs.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velnor::sim {

struct UsbEntry {
	std::string name; // the sysfs entry, such as 1-1
	uint16_t vendor = 0;
	uint16_t product = 0;
	int bus = 1;
	int device = 1;
	std::string serial;
	std::vector<UsbEndpoint> endpoints;

	std::string node() const;
};

class UsbTestbed {
public:
	// umockdev's preload library, which the programs under test run with.
	static const char* PreloadLibrary();

	UsbTestbed();
	~UsbTestbed();
	UsbTestbed(const UsbTestbed&) = delete;
	UsbTestbed& operator=(const UsbTestbed&) = delete;

	// LD_PRELOAD and UMOCKDEV_DIR, for a process that is to see the testbed
	// (and ASAN_OPTIONS that let a sanitized one start under the preload).
	std::map<std::string, std::string> environment() const;

	// A device whose node nobody answers: one that the host must not open.
	void add(const UsbEntry& entry);
	// A device whose chip of `type` plays `device`.
	std::shared_ptr<FakeUsbDevice> plug(const UsbEntry& entry, libtorvik_device_type type,
	                                    std::shared_ptr<SimulatedDevice> device);
	// The chip fails every call from now on and the entry leaves sysfs.
	void unplug(const std::string& name);

private:
	struct Testbed;
	// The testbed's folder, which stands for / under the preload.
	std::string root() const;
	struct Node;
	std::unique_ptr<Testbed> testbed;
	std::map<std::string, std::unique_ptr<Node>> nodes;
	std::map<std::string, std::string> syspaths;
};

} // namespace velnor::sim
