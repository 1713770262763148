#pragma once

// PtyPort: a USB serial port whose device is a SimulatedDevice. The port is a
// pseudo-terminal: its slave appears at `node` (a symbolic link such as
// /dev/ttyACM0, made and removed whole as udev makes device nodes) for the
// transport under test, and the device reads and writes its master. Writes
// into a full terminal wait, so a host that reads slowly holds the device
// back, as USB does.
//
// Unplugging closes the master, so the slave hangs up under the host, and
// removes the node; replugging is the device re-enumerating after a mode
// change: it comes back on a new terminal (a node with another inode) at the
// same path.
//
// Needs a /dev that the test may write, such as PrivateDevices makes.

#include "test/doubles/simulateddevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velnor::sim {

class PtyPort {
public:
	// Plugs the device in; ready() tells whether that worked.
	PtyPort(std::shared_ptr<SimulatedDevice> device, std::string node);
	~PtyPort();
	PtyPort(const PtyPort&) = delete;
	PtyPort& operator=(const PtyPort&) = delete;

	bool ready() const { return problem.empty(); }
	const std::string& error() const { return problem; }

	void unplug();
	// Unplugged and back on a new terminal; false when none could be made.
	bool replug();

	// While held, the device takes nothing the host writes: a port that does
	// not drain, whose host writes soon find the terminal full.
	void holdHostBytes(bool hold) { holding = hold; }

	// Every byte the device took from the host, in order, on every terminal.
	std::vector<uint8_t> bytesFromHost() const;
	bool waitForBytesFromHost(size_t count, std::chrono::milliseconds timeout) const;

	// The slave the node points at now.
	std::string terminal() const;

private:
	struct Terminal {
		int master = -1;
		// Held open by the port, so that the master does not see a hang-up
		// each time the host closes the slave.
		int slave = -1;
		std::string path;
	};

	std::shared_ptr<SimulatedDevice> device;
	std::string node;
	std::string problem;

	mutable std::mutex mutex;
	Terminal current;
	std::atomic<int> master{-1};
	std::atomic<bool> plugged{false};
	std::atomic<bool> holding{false};
	std::thread reader;

	mutable std::mutex receivedMutex;
	mutable std::condition_variable receivedSignal;
	std::vector<uint8_t> received;

	bool makeTerminal(Terminal& made);
	void plugIn(Terminal made);
	void pullOut();
	void readFromHost(int fd);
	void writeToHost(const std::vector<uint8_t>& bytes);
};

} // namespace velnor::sim
