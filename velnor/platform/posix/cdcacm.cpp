#include "velnor/platform/posix/cdcacm.h"

#include "velnor/api/eventmanager.h"
#include "velnor/platform/posix/cdcacmsysfs.h"
#include "velnor/platform/posix/terminalsettings.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velnor {

namespace {

using namespace std::chrono_literals;
using Type = APIEvent::Type;
using Severity = APIEvent::Severity;

constexpr auto OpenRetryPause = 100ms;
// The longest the read thread waits for bytes before it looks at the flags.
constexpr int ReadWaitMs = 50;
// The longest the write thread waits for room in the port.
constexpr int WriteWaitMs = 50;
constexpr auto DequeueWait = 100ms;
constexpr auto ModeChangeWait = 1s;

} // namespace

CDCACM::CDCACM(const EventReporter& report, teskdevice_t& device) : Driver(report), device(device) {}

CDCACM::~CDCACM() {
	awaitModeChangeComplete();
	// A mode change that was announced but never completed must not make the
	// close below reopen the port and start threads that nobody would join.
	modeChanging = false;
	if (isOpen())
		close();
	joinModeChangeThread();
}

std::string CDCACM::HandleToTTY(int handle) {
	if (handle < CDCACMSysfs::HandleOffset)
		return {};
	return "/dev/ttyACM" + std::to_string(handle - CDCACMSysfs::HandleOffset);
}

std::function<void(std::vector<FoundDevice>&)> CDCACM::getFinder() {
	return &CDCACM::Find;
}

bool CDCACM::openPort(const std::string& path) {
	const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return false;
	if (previousNode) {
		struct stat node {};
		if (::fstat(fd, &node) != 0 || node.st_ino == *previousNode) {
			::close(fd);
			return false;
		}
	}
	port = fd;
	return true;
}

bool CDCACM::makeRaw() {
	const int fd = port;
	termios settings{};
	if (::tcgetattr(fd, &settings) != 0) {
		report(Type::DriverFailedToOpen, Severity::Error);
		return false;
	}
	TerminalSettings::MakeRaw(settings);
	if (::tcsetattr(fd, TCSAFLUSH, &settings) != 0) {
		report(Type::DriverFailedToOpen, Severity::Error);
		return false;
	}
	// A port that does not keep what it was given would garble the stream.
	termios applied{};
	return ::tcgetattr(fd, &applied) == 0 && TerminalSettings::Same(settings, applied);
}

bool CDCACM::open() {
	if (isOpen()) {
		report(Type::DeviceCurrentlyOpen, Severity::Error);
		return false;
	}
	const std::string path = HandleToTTY(device.handle);
	if (path.empty()) {
		report(Type::DriverFailedToOpen, Severity::Error);
		return false;
	}

	bool opened = false;
	for (int attempt = 0; attempt < OpenTries && !opened; ++attempt) {
		opened = openPort(path);
		if (!opened)
			std::this_thread::sleep_for(OpenRetryPause);
	}
	previousNode.reset();
	if (!opened) {
		report(Type::DriverFailedToOpen, Severity::Error);
		return false;
	}

	if (!makeRaw()) {
		::close(port.exchange(-1));
		return false;
	}
	closing = false;
	readThread = std::thread([this] { readTask(); });
	writeThread = std::thread([this] { writeTask(); });
	return true;
}

bool CDCACM::close() {
	if (!isOpen() && !disconnected) {
		report(Type::DeviceCurrentlyClosed, Severity::Error);
		return false;
	}
	beginClose();
	if (readThread.joinable())
		readThread.join();
	if (writeThread.joinable())
		writeThread.join();
	closing = false;
	disconnected = false;

	const int fd = port.exchange(-1);
	if (modeChanging && fd >= 0) {
		struct stat node {};
		if (::fstat(fd, &node) == 0)
			previousNode = node.st_ino;
	}
	const bool closed = fd < 0 || ::close(fd) == 0;
	clearBuffers();

	if (modeChanging.exchange(false))
		return open();
	if (!closed) {
		report(Type::DriverFailedToClose, Severity::Error);
		return false;
	}
	return true;
}

void CDCACM::modeChangeIncoming() {
	modeChanging = true;
}

void CDCACM::awaitModeChangeComplete() {
	std::unique_lock lock(modeChangeMutex);
	if (modeChanging && !modeChangeThread.joinable())
		modeChangeSignal.wait_for(lock, ModeChangeWait, [this] { return modeChangeThread.joinable(); });
	if (modeChangeThread.joinable())
		modeChangeThread.join();
}

void CDCACM::signalModeChange() {
	std::lock_guard lock(modeChangeMutex);
	// One that nobody awaited has finished long since; only one may exist.
	if (modeChangeThread.joinable())
		modeChangeThread.join();
	modeChangeThread = std::thread([this] { modeChangeSignal.notify_all(); });
}

void CDCACM::joinModeChangeThread() {
	std::lock_guard lock(modeChangeMutex);
	if (modeChangeThread.joinable())
		modeChangeThread.join();
}

bool CDCACM::fdIsValid() const {
	termios settings{};
	return ::tcgetattr(port, &settings) == 0;
}

void CDCACM::markDisconnected() {
	// The read and the write thread may both notice; the device hears of it once.
	if (!disconnected.exchange(true))
		report(Type::DeviceDisconnected, Severity::Error);
}

void CDCACM::readTask() {
	EventManager::GetInstance().downgradeErrorsOnCurrentThread();
	const int fd = port;
	std::array<uint8_t, ReadChunkSize> buffer;
	while (!closing && !disconnected) {
		// Readable, a hang-up or the time is up: the read below tells which.
		pollfd waiting{fd, POLLIN, 0};
		::poll(&waiting, 1, ReadWaitMs);
		const ssize_t received = ::read(fd, buffer.data(), buffer.size());
		if (received > 0) {
			pushRxWaiting(buffer.data(), static_cast<size_t>(received));
			continue;
		}
		// A device that re-enumerates stops sending; the port is not read
		// again, so that close can reopen the new node.
		if (modeChanging) {
			signalModeChange();
			return;
		}
		if (closing || disconnected || fdIsValid())
			continue;
		markDisconnected();
	}
}

void CDCACM::writeTask() {
	EventManager::GetInstance().downgradeErrorsOnCurrentThread();
	WriteOperation operation;
	while (!closing && !disconnected) {
		if (writeQueue.wait_dequeue_timed(operation, DequeueWait))
			writeAll(operation.bytes);
	}
	// The last commands before a close are the ones that take the device
	// offline. A device that re-enumerates takes nothing more on this port.
	if (!modeChanging)
		sendQueuedBeforeClose([this](WriteOperation& queued) { return writeAll(queued.bytes); });
}

bool CDCACM::writeAll(const std::vector<uint8_t>& bytes) {
	const int fd = port;
	size_t done = 0;
	while (done < bytes.size()) {
		const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
		if (written > 0) {
			done += static_cast<size_t>(written);
			continue;
		}
		if (written == 0 || errno == EAGAIN || errno == EINTR) {
			// A port that does not drain must not keep close waiting.
			if (disconnected)
				return false;
			if (closing && !closeFlushTimeLeft()) {
				report(Type::FailedToWrite, Severity::Error);
				return false;
			}
			pollfd waiting{fd, POLLOUT, 0};
			::poll(&waiting, 1, WriteWaitMs);
			continue;
		}
		if (fdIsValid())
			report(Type::FailedToWrite, Severity::Error);
		else
			markDisconnected();
		return false;
	}
	return true;
}

} // namespace velnor
