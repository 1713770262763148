#pragma once

#include "tapwell/networkselection.h"
#include "velnor/device/device.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// Captures the frames of the device with serial number `serial` into the FIFO
// at `fifo` until SIGINT or SIGTERM, or until the reader closes the FIFO;
// true then. False when the capture could not run (no such device, the FIFO
// or the device does not open, the device does not go online) or ended
// because the device was lost; the reason is on standard error and in the
// log.
bool capture(const std::string& serial, const network_selection& networks, const std::string& fifo);

// What ends the wait of one capture. Any thread may call the setters.
class capture_stop {
public:
	// A stop signal: a clean end.
	void request();
	// The reader closed the FIFO: ends the capture as a stop does.
	void reader_gone();
	// The device went away.
	void device_lost();

	bool requested() const;
	bool lost() const;
	// Until something ended the capture or `timeout` passed; true when
	// something did.
	bool wait_for(std::chrono::milliseconds timeout);

private:
	mutable std::mutex m;
	std::condition_variable cv;
	bool terminate = false;
	bool gone = false;
};

// The capture of a device already found, with the stop state it waits on.
bool capture_device(const std::shared_ptr<velnor::Device>& device, const network_selection& networks,
                    const std::string& fifo, const std::shared_ptr<capture_stop>& stop);
