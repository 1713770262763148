/*
 * Runs one pseudo-terminal at a time behind a symbolic link and moves bytes between its master and
 * the simulated device. Making a terminal, plugging it in and pulling it out are separate steps,
 * so that a replug can hold the new terminal while the old one still exists. A reader thread hands
 * the host's bytes to the device, and the device's output comes back through a callback that
 * writes to the master. Both loops run only while the atomic `plugged` is set, so it is cleared
 * before the thread is joined and the descriptors are closed.
 */
#include "test/doubles/ptyport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace velnor::sim {

namespace {

// The longest a thread of the port waits before it looks at its flags.
constexpr int WaitMs = 20;

void Close(int& fd) {
	if (fd >= 0)
		::close(fd);
	fd = -1;
}

} // namespace

PtyPort::PtyPort(std::shared_ptr<SimulatedDevice> device, std::string node)
    : device(std::move(device)), node(std::move(node)) {
	Terminal made;
	if (makeTerminal(made))
		plugIn(std::move(made));
}

PtyPort::~PtyPort() {
	unplug();
}

bool PtyPort::makeTerminal(Terminal& made) {
	// Non-blocking, so that a write into a full terminal returns EAGAIN and writeToHost() can look
	// at `plugged` between waits.
	made.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	char name[64] = {};
	if (made.master < 0 || ::grantpt(made.master) != 0 || ::unlockpt(made.master) != 0 ||
	    ::ptsname_r(made.master, name, sizeof(name)) != 0) {
		problem = fmt::format("cannot make a pseudo-terminal: {}", std::strerror(errno));
		Close(made.master);
		return false;
	}
	made.path = name;
	made.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
	termios raw{};
	if (made.slave < 0 || ::tcgetattr(made.slave, &raw) != 0) {
		problem = fmt::format("cannot open {}: {}", made.path, std::strerror(errno));
		Close(made.slave);
		Close(made.master);
		return false;
	}
	// A device does not echo what the host sends before the host's own
	// settings arrive.
	::cfmakeraw(&raw);
	::tcsetattr(made.slave, TCSANOW, &raw);
	return true;
}

void PtyPort::plugIn(Terminal made) {
	// The link is made under a second name and renamed over the node, which replaces an old node
	// in one step. A leftover staged link goes first, since symlink() fails on a name that exists.
	const std::string staged = node + ".new";
	::unlink(staged.c_str());
	if (::symlink(made.path.c_str(), staged.c_str()) != 0 || ::rename(staged.c_str(), node.c_str()) != 0) {
		problem = fmt::format("cannot make {}: {}", node, std::strerror(errno));
		Close(made.slave);
		Close(made.master);
		return;
	}
	problem.clear();
	const int fd = made.master;
	{
		std::lock_guard lock(mutex);
		current = std::move(made);
	}
	// Set before the output and the reader exist: both loops test `plugged` and would end at once
	// if it were still false.
	master = fd;
	plugged = true;
	device->setOutput([this](const std::vector<uint8_t>& bytes) { writeToHost(bytes); });
	reader = std::thread([this, fd] { readFromHost(fd); });
}

void PtyPort::pullOut() {
	if (!plugged.exchange(false))
		return;
	// What the device sends from now on reaches nobody. Setting the output
	// waits for a write in progress, which gives up as it sees `plugged`.
	device->setOutput([](const std::vector<uint8_t>&) {});
	if (reader.joinable())
		reader.join();
	master = -1;
	std::lock_guard lock(mutex);
	Close(current.master);
	Close(current.slave);
}

void PtyPort::unplug() {
	pullOut();
	::unlink(node.c_str());
}

bool PtyPort::replug() {
	// Made before the old terminal goes, so that it cannot reuse the old
	// one's number, and so its inode.
	Terminal made;
	const bool madeOne = makeTerminal(made);
	pullOut();
	// `problem` still holds the reason from makeTerminal(), so ready() is false and the port stays
	// unplugged.
	if (!madeOne) {
		::unlink(node.c_str());
		return false;
	}
	plugIn(std::move(made));
	return ready();
}

std::vector<uint8_t> PtyPort::bytesFromHost() const {
	std::lock_guard lock(receivedMutex);
	return received;
}

bool PtyPort::waitForBytesFromHost(size_t count, std::chrono::milliseconds timeout) const {
	// The count covers everything received since construction, so bytes that came before this call
	// satisfy it too.
	std::unique_lock lock(receivedMutex);
	return receivedSignal.wait_for(lock, timeout, [&] { return received.size() >= count; });
}

std::string PtyPort::terminal() const {
	std::lock_guard lock(mutex);
	return current.path;
}

void PtyPort::readFromHost(int fd) {
	uint8_t buffer[4096];
	while (plugged) {
		if (holding) {
			std::this_thread::sleep_for(std::chrono::milliseconds(WaitMs));
			continue;
		}
		pollfd waiting{fd, POLLIN, 0};
		if (::poll(&waiting, 1, WaitMs) <= 0)
			continue;
		const ssize_t count = ::read(fd, buffer, sizeof(buffer));
		if (count <= 0)
			continue;
		{
			// Recorded before the device sees the bytes, so a test that has the device's answer
			// also finds the request here.
			std::lock_guard lock(receivedMutex);
			received.insert(received.end(), buffer, buffer + count);
		}
		receivedSignal.notify_all();
		device->receiveFromHost(buffer, static_cast<size_t>(count));
	}
}

void PtyPort::writeToHost(const std::vector<uint8_t>& bytes) {
	const int fd = master;
	size_t done = 0;
	while (done < bytes.size() && plugged) {
		// The terminal may take only a part: of 5000 bytes with 4096 taken, the next round offers
		// the last 904.
		const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
		if (written > 0) {
			done += static_cast<size_t>(written);
		} else if (written == 0 || errno == EAGAIN || errno == EINTR) {
			pollfd waiting{fd, POLLOUT, 0};
			::poll(&waiting, 1, WaitMs);
		} else {
			return;
		}
	}
}

} // namespace velnor::sim
