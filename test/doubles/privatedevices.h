#pragma once

// PrivateDevices: lets a test own /dev and /sys. In a process that
// on-private-devices started in a user and mount namespace of its own, it
// mounts an empty /sys (for FakeSysfs) and a /dev that holds only what
// programs need (null, zero, full, random, urandom, tty, the fd links, shm)
// with a pseudo-terminal instance of its own, and into which PtyPort puts
// ttyACM nodes. Nothing of it is seen outside the namespace, and it goes
// with the process.
//
// It refuses to run anywhere else: in the machine's own namespace it would
// hide the real /dev and /sys.

#include <string>

namespace velnor::sim {

class PrivateDevices {
public:
	// True in a mount namespace that on-private-devices made for this process
	// (or one of its ancestors).
	static bool Available();

	// Mounts the two trees; ready() tells whether that worked.
	PrivateDevices();

	bool ready() const { return problem.empty(); }
	// What failed, for the test's message.
	const std::string& error() const { return problem; }

private:
	std::string problem;

	void mountDev();
	void mountSys();
};

} // namespace velnor::sim
