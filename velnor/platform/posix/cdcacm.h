#pragma once

// The transport to devices that Linux presents as USB CDC-ACM serial ports
// (/dev/ttyACM<N>). The port is opened in raw mode and the device's byte
// stream moves unchanged, with one read and one write thread.
//
// A device told to re-enumerate (a mode change) drops its port and comes
// back as a new node: modeChangeIncoming before telling it, then
// awaitModeChangeComplete, then close, which reopens the new node.

#include "velnor/communication/driver.h"
#include "velnor/device/founddevice.h"
#include "velnor/device/teskdevice.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace velnor {

class CDCACM : public Driver {
public:
	static constexpr size_t ReadChunkSize = 2048;
	static constexpr int OpenTries = 50;

	// Appends one record per port of the maker's devices that sysfs shows.
	static void Find(std::vector<FoundDevice>& found);
	// The same over the sysfs tree at `sysfsRoot` ("/sys" for Find).
	static void FindUnder(const std::string& sysfsRoot, std::vector<FoundDevice>& found);
	// "/dev/ttyACM<handle - 10>"; empty for a handle that no port number gives.
	static std::string HandleToTTY(int handle);

	CDCACM(const EventReporter& report, teskdevice_t& device);
	~CDCACM() override;

	// Waits up to about 5 s for the node to appear (or, after a mode change,
	// for a node other than the one that was open).
	bool open() override;
	bool isOpen() override { return port.load() >= 0; }
	void modeChangeIncoming() override;
	void awaitModeChangeComplete() override;
	// Allowed on a disconnected port. After a mode change it reopens the port
	// and answers whether that worked.
	bool close() override;
	std::function<void(std::vector<FoundDevice>&)> getFinder() override;

private:
	teskdevice_t& device;
	// Changed only while the read and write threads are not running.
	std::atomic<int> port{-1};
	std::optional<ino_t> previousNode;
	std::atomic<bool> modeChanging{false};

	// Hands the end of reading over from the read thread to
	// awaitModeChangeComplete; the thread is made and looked at only under
	// the mutex.
	std::mutex modeChangeMutex;
	std::condition_variable modeChangeSignal;
	std::thread modeChangeThread;

	std::thread readThread;
	std::thread writeThread;

	// True when the node at `path` is open in `port`, in raw mode.
	bool openPort(const std::string& path);
	bool makeRaw();
	// The port still answers as a terminal.
	bool fdIsValid() const;
	void markDisconnected();
	void readTask();
	void writeTask();
	// False when the bytes did not all go: the port failed (which is
	// reported), or a close's time ran out while the port did not drain.
	bool writeAll(const std::vector<uint8_t>& bytes);
	void signalModeChange();
	void joinModeChangeThread();
};

} // namespace velnor
