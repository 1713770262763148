#pragma once

#include "tapwell/networkselection.h"
#include "velnor/device/device.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Captures the frames of the device with serial number `serial` into the FIFO
// at `fifo` until SIGINT or SIGTERM, or until the reader closes the FIFO;
// true then. False when the capture could not run (no such device, the FIFO
// or the device does not open, the device does not go online) or ended
// because the device was lost or the output could not be written; the reason
// is on standard error and in the log.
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
	// Writing the output failed for `cause`.
	void output_failed(const std::string& cause);

	bool requested() const;
	bool lost() const;
	std::optional<std::string> output_failure() const;
	// Until something ended the capture or `timeout` passed; true when
	// something did.
	bool wait_for(std::chrono::milliseconds timeout);
	// Until a stop was requested, or `timeout` passed; true when one was.
	bool wait_for_request(std::chrono::milliseconds timeout);

private:
	mutable std::mutex m;
	std::condition_variable cv;
	bool terminate = false;
	bool gone = false;
	std::optional<std::string> failure;
};

// The capture of a device already found, with the stop state it waits on.
// `on_output`, when given, receives the function that ends the output (the
// FIFO then holds whole blocks and is closed) as soon as there is one, so
// that a stop that takes too long can end it from another thread.
bool capture_device(const std::shared_ptr<velnor::Device>& device, const network_selection& networks,
                    const std::string& fifo, const std::shared_ptr<capture_stop>& stop,
                    const std::function<void(std::function<void()>)>& on_output = {});
