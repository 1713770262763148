#pragma once

// The transport to devices driven directly over USB through libtorvik,
// without a kernel driver: the finder lists every USB device that matches
// one of the maker's product ids, and a driver finds its device again by
// serial number when it opens and moves its byte stream with a read thread
// and a write thread.

#include "velnor/communication/driver.h"
#include "velnor/device/founddevice.h"
#include "velnor/device/teskdevice.h"
#include "velnor/platform/posix/libtorvik.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace velnor {

class DXX : public Driver {
public:
	static constexpr size_t ReadSize = 512 * 1024;
	// The kinds of USB chip and product ids the finder looks for, under the
	// maker's vendor id; a device takes the first row with its product id.
	static const std::array<libtorvik_device_filter, 17>& Filters();

	static void Find(std::vector<FoundDevice>& found);

	DXX(const EventReporter& report, teskdevice_t& device, uint16_t productId, libtorvik_device_type type);
	// Closes an open driver, so that no thread outlives it.
	~DXX() override;

	bool open() override;
	bool isOpen() override { return handle.load() != nullptr; }
	bool close() override;
	std::function<void(std::vector<FoundDevice>&)> getFinder() override;

private:
	// The threads' bodies.
	void read();
	void write();
	// Sends one write whole; false, having said why, when it did not go.
	bool send(const WriteOperation& operation);

	// Its serial picks the device at open.
	teskdevice_t device;
	uint16_t productId;
	libtorvik_device_type type;
	std::atomic<libtorvik_device*> handle{nullptr};
	std::thread readThread;
	std::thread writeThread;
};

} // namespace velnor
