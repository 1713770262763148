#pragma once

// FakeUsb: USB devices behind libtorvik's system-call seam, for tests on
// machines without USB. While a FakeUsb lives, libtorvik's open, close,
// read, ioctl and poll reach it: opening a device node it was given plugs
// into the FakeUsbDevice there, and every other path (the sysfs files of a
// search) goes to the real calls.
//
// A FakeUsbDevice plays the USB chip in front of a SimulatedDevice: bulk
// OUT transfers carry the host's bytes into receiveFromHost, and the
// device's output comes back in the chip's way, as type-0 IN packets behind
// two status bytes (a packet of the status bytes alone when there is
// nothing to send, as the chip sends every few milliseconds) or through
// asynchronous bulk requests (URBs) for types 1 and 2. It can stop taking
// OUT transfers (they then time out) and be unplugged (every call fails,
// and a waiting poll reports the node gone).
//
// Given a read patience, an IN transfer waits at most that long for the
// device's bytes and then completes short: a type-0 packet of the status
// bytes alone, a URB reaped with no bytes. That is for hosts that cannot
// write while a read is held (umockdev's preload serialises the calls on one
// descriptor), which such a held read would starve.
//
// Threads: every public function may be called from any thread.

#include "test/doubles/simulateddevice.h"
#include "velnor/platform/posix/libtorvik.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct usbdevfs_urb;

namespace velnor::sim {

class FakeUsbDevice {
public:
	FakeUsbDevice(libtorvik_device_type type, std::shared_ptr<SimulatedDevice> device,
	              std::optional<std::chrono::milliseconds> readPatience = std::nullopt);
	~FakeUsbDevice();

	const std::shared_ptr<SimulatedDevice>& device() const { return simulated; }

	void unplug();
	// OUT transfers wait out their time limit and fail with ETIMEDOUT.
	void stopReading(bool stop);

	// What the host did, in order.
	std::vector<size_t> outTransfers() const;       // byte counts of the bulk OUT transfers
	std::vector<std::vector<uint8_t>> readRequests() const; // type 1: the 20-byte requests on endpoint 0x01
	std::vector<unsigned> claimed() const;
	std::vector<unsigned> released() const;
	size_t opens() const;
	bool open() const;

	// Seam side: called by FakeUsb under no lock of its own.
	int ioctl(unsigned long request, void* argument);
	// POLLOUT when a submitted request can be collected; POLLERR | POLLHUP
	// once unplugged.
	short readiness();
	void opened(int eventFd);
	void closed();

private:
	void onOutput(const std::vector<uint8_t>& bytes);
	void signal();
	int bulk(void* argument);
	int reap(void* argument, bool wait);

	libtorvik_device_type type;
	std::shared_ptr<SimulatedDevice> simulated;
	std::optional<std::chrono::milliseconds> readPatience;

	mutable std::mutex mutex;
	std::condition_variable changed;
	std::vector<uint8_t> output;
	usbdevfs_urb* submitted = nullptr;
	bool discarded = false;
	bool unplugged = false;
	bool refusing = false;
	int eventFd = -1;
	bool isOpen = false;
	size_t openCount = 0;
	std::vector<size_t> outSizes;
	std::vector<std::vector<uint8_t>> requests;
	std::vector<unsigned> claims;
	std::vector<unsigned> releases;
};

class FakeUsb {
public:
	FakeUsb();
	~FakeUsb();
	FakeUsb(const FakeUsb&) = delete;
	FakeUsb& operator=(const FakeUsb&) = delete;

	// The device that opening `path` (a /dev/bus/usb node) reaches.
	std::shared_ptr<FakeUsbDevice> plug(const std::string& path, libtorvik_device_type type,
	                                    std::shared_ptr<SimulatedDevice> device);

private:
	friend struct FakeUsbCalls;

	std::shared_ptr<FakeUsbDevice> byPath(const std::string& path);
	std::shared_ptr<FakeUsbDevice> byFd(int fd);

	std::mutex mutex;
	std::map<std::string, std::shared_ptr<FakeUsbDevice>> devices;
	std::map<int, std::shared_ptr<FakeUsbDevice>> open;
};

} // namespace velnor::sim
