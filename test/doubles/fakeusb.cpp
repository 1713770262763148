/*
 * Puts its own open, close, read, ioctl and poll under libtorvik, so that paths registered with
 * plug are answered from memory while other paths and descriptors reach the real calls. Bulk
 * writes go to the SimulatedDevice; what it sends back collects in the device's output buffer
 * until a status read or a reaped request takes it. FakeUsb's mutex guards the path and descriptor
 * maps, and each device's own mutex guards its state. Changes that may end a wait are announced
 * through signal, which wakes both blocked ioctls and poll.
 */
#include "test/doubles/fakeusb.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace velnor::sim {

namespace {

using namespace std::chrono_literals;

// How often the chip reports its status when it has nothing to send.
constexpr auto StatusInterval = 16ms;
constexpr uint8_t StatusBytes[2] = {0x31, 0x60};

// The replaced calls are plain functions without a context argument, so they find the maps through
// this pointer. They may run only while a FakeUsb exists, and only one can be in use at a time.
FakeUsb* current = nullptr;

int fail(int error) {
	errno = error;
	return -1;
}

} // namespace

struct FakeUsbCalls {
	static int open(const char* path, int flags) {
		const auto device = current->byPath(path);
		if (!device)
			return ::open(path, flags | O_CLOEXEC);
		// A real descriptor of its own, so that it can be polled beside the
		// library's interrupt pipe.
		const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
		if (fd < 0)
			return -1;
		// The device is marked open before its descriptor enters the map, so a lookup by
		// descriptor finds it ready.
		device->opened(fd);
		std::lock_guard lock(current->mutex);
		current->open[fd] = device;
		return fd;
	}

	static int close(int fd) {
		std::shared_ptr<FakeUsbDevice> device;
		{
			std::lock_guard lock(current->mutex);
			const auto found = current->open.find(fd);
			if (found != current->open.end()) {
				device = found->second;
				// The entry must go before the real close: the kernel may hand the same number to
				// the next open at once, and that descriptor would then be taken for the fake
				// node.
				current->open.erase(found);
			}
		}
		if (device)
			device->closed();
		return ::close(fd);
	}

	// The descriptor of a fake node is an eventfd that only carries wake-ups, so reading it as a
	// file is refused.
	static ssize_t read(int fd, void* buffer, size_t count) {
		if (current->byFd(fd))
			return fail(EINVAL);
		return ::read(fd, buffer, count);
	}

	static int ioctl(int fd, unsigned long request, void* argument) {
		const auto device = current->byFd(fd);
		if (!device)
			return ::ioctl(fd, request, argument);
		return device->ioctl(request, argument);
	}

	// Each round works out the fake nodes' readiness from device state, adds the real descriptors'
	// events from a poll that does not sleep, and sleeps only when neither gave anything. A
	// negative timeout waits without limit.
	static int poll(pollfd* fds, nfds_t count, int timeout) {
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
		std::vector<pollfd> waiting(fds, fds + count);
		while (true) {
			// The fake's nodes are ready by their device's state; the waits
			// below only sleep until that may have changed.
			int ready = 0;
			for (nfds_t i = 0; i < count; ++i) {
				fds[i].revents = 0;
				if (const auto device = current->byFd(fds[i].fd)) {
					const short state = device->readiness();
					fds[i].revents = short(state & (fds[i].events | POLLERR | POLLHUP));
					// The caller may ask for POLLOUT, which an eventfd reports nearly always;
					// waiting for POLLIN instead sleeps until signal writes to it.
					waiting[i].events = POLLIN;
				}
			}
			const int real = ::poll(waiting.data(), count, 0);
			for (nfds_t i = 0; i < count; ++i) {
				if (!current->byFd(fds[i].fd) && real > 0)
					fds[i].revents = waiting[i].revents;
				if (fds[i].revents != 0)
					ready++;
			}
			if (ready > 0)
				return ready;
			int left = -1;
			if (timeout >= 0) {
				// Rounded up so that the wait does not end early: with 0.4 ms left this gives 1,
				// not 0.
				left = int(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
				if (left <= 0)
					return 0;
			}
			// A signal sent after the state was read above is not lost, since the eventfd stays
			// readable and this poll returns at once. An interrupted wait goes round again with
			// the time recomputed.
			if (::poll(waiting.data(), count, left) < 0 && errno != EINTR)
				return -1;
			// A wake of a fake node is used up; its state is read again above.
			for (nfds_t i = 0; i < count; ++i) {
				uint64_t drained;
				// Without emptying the counter the next sleep would return immediately and the
				// loop would spin. The eventfd is non-blocking, so the read that finds it empty
				// fails and ends this loop.
				if (current->byFd(fds[i].fd) && (waiting[i].revents & POLLIN) != 0)
					while (::read(fds[i].fd, &drained, sizeof(drained)) > 0) {
					}
			}
		}
	}
};

FakeUsb::FakeUsb() {
	current = this;
	static constexpr libtorvik_syscalls calls{&FakeUsbCalls::open, &FakeUsbCalls::close, &FakeUsbCalls::read,
	                                          &FakeUsbCalls::ioctl, &FakeUsbCalls::poll};
	libtorvik_set_syscalls(&calls);
}

FakeUsb::~FakeUsb() {
	libtorvik_set_syscalls(nullptr);
	current = nullptr;
}

// Plugging at a path already in use replaces the device for later opens; descriptors already open
// keep the earlier one.
std::shared_ptr<FakeUsbDevice> FakeUsb::plug(const std::string& path, libtorvik_device_type type,
                                             std::shared_ptr<SimulatedDevice> device) {
	auto plugged = std::make_shared<FakeUsbDevice>(type, std::move(device));
	std::lock_guard lock(mutex);
	devices[path] = plugged;
	return plugged;
}

std::shared_ptr<FakeUsbDevice> FakeUsb::byPath(const std::string& path) {
	std::lock_guard lock(mutex);
	const auto found = devices.find(path);
	return found == devices.end() ? nullptr : found->second;
}

std::shared_ptr<FakeUsbDevice> FakeUsb::byFd(int fd) {
	std::lock_guard lock(mutex);
	const auto found = open.find(fd);
	return found == open.end() ? nullptr : found->second;
}

FakeUsbDevice::FakeUsbDevice(libtorvik_device_type type, std::shared_ptr<SimulatedDevice> device,
                             std::optional<std::chrono::milliseconds> readPatience)
    : type(type), simulated(std::move(device)), readPatience(readPatience) {
	simulated->setOutput([this](const std::vector<uint8_t>& bytes) { onOutput(bytes); });
}

FakeUsbDevice::~FakeUsbDevice() {
	// The callback holds a plain pointer to this object, and the simulated device may outlive it.
	simulated->setOutput(nullptr);
}

void FakeUsbDevice::onOutput(const std::vector<uint8_t>& bytes) {
	{
		std::lock_guard lock(mutex);
		// A chip that is not opened drops what its device sends.
		if (!isOpen || unplugged)
			return;
		output.insert(output.end(), bytes.begin(), bytes.end());
	}
	// signal locks the same mutex, so the scope above has to end first.
	signal();
}

// The condition variable wakes threads blocked in bulk or reap, the eventfd those in poll. Writing
// under the mutex keeps the descriptor from being closed in between, because closed() must first
// take the mutex to reset it.
void FakeUsbDevice::signal() {
	changed.notify_all();
	std::lock_guard lock(mutex);
	const uint64_t one = 1;
	if (eventFd >= 0)
		(void)!::write(eventFd, &one, sizeof(one));
}

void FakeUsbDevice::unplug() {
	{
		std::lock_guard lock(mutex);
		unplugged = true;
	}
	signal();
}

// Affects transfers that start afterwards; one already held back waits on for its time limit or an
// unplug.
void FakeUsbDevice::stopReading(bool stop) {
	std::lock_guard lock(mutex);
	refusing = stop;
}

std::vector<size_t> FakeUsbDevice::outTransfers() const {
	std::lock_guard lock(mutex);
	return outSizes;
}

std::vector<std::vector<uint8_t>> FakeUsbDevice::readRequests() const {
	std::lock_guard lock(mutex);
	return requests;
}

std::vector<unsigned> FakeUsbDevice::claimed() const {
	std::lock_guard lock(mutex);
	return claims;
}

std::vector<unsigned> FakeUsbDevice::released() const {
	std::lock_guard lock(mutex);
	return releases;
}

size_t FakeUsbDevice::opens() const {
	std::lock_guard lock(mutex);
	return openCount;
}

bool FakeUsbDevice::open() const {
	std::lock_guard lock(mutex);
	return isOpen;
}

void FakeUsbDevice::opened(int fd) {
	std::lock_guard lock(mutex);
	eventFd = fd;
	isOpen = true;
	openCount++;
	// Bytes left over from an earlier opening must not reach the new one.
	output.clear();
}

void FakeUsbDevice::closed() {
	std::lock_guard lock(mutex);
	// Closing the node cancels a request still under way.
	submitted = nullptr;
	discarded = false;
	isOpen = false;
	eventFd = -1;
}

// As with usbfs, POLLOUT means that a request can be reaped. Waiting bytes alone are not enough:
// with 10 bytes buffered and no request submitted the result is 0.
short FakeUsbDevice::readiness() {
	std::lock_guard lock(mutex);
	if (unplugged)
		return POLLERR | POLLHUP;
	return submitted != nullptr && (discarded || !output.empty()) ? POLLOUT : 0;
}

int FakeUsbDevice::ioctl(unsigned long request, void* argument) {
	switch (request) {
		case USBDEVFS_CLAIMINTERFACE:
		case USBDEVFS_RELEASEINTERFACE: {
			std::lock_guard lock(mutex);
			if (unplugged)
				return fail(ENODEV);
			(request == USBDEVFS_CLAIMINTERFACE ? claims : releases).push_back(*static_cast<unsigned*>(argument));
			return 0;
		}
		case USBDEVFS_BULK:
			return bulk(argument);
		case USBDEVFS_SUBMITURB: {
			{
				std::lock_guard lock(mutex);
				if (unplugged)
					return fail(ENODEV);
				// One request can be under way at a time; its slot is freed by reaping it or
				// closing the node.
				if (submitted != nullptr)
					return fail(EBUSY);
				submitted = static_cast<usbdevfs_urb*>(argument);
				discarded = false;
			}
			signal();
			return 0;
		}
		case USBDEVFS_DISCARDURB: {
			{
				std::lock_guard lock(mutex);
				if (submitted != static_cast<usbdevfs_urb*>(argument))
					return fail(EINVAL);
				// Discarding only marks the request. It still has to be reaped, which hands it
				// back with -ENOENT.
				discarded = true;
			}
			signal();
			return 0;
		}
		case USBDEVFS_REAPURB:
			return reap(argument, true);
		case USBDEVFS_REAPURBNDELAY:
			return reap(argument, false);
		case USBDEVFS_CONTROL: {
			std::lock_guard lock(mutex);
			if (unplugged)
				return fail(ENODEV);
			// Reports the full length as transferred without touching the caller's buffer.
			return static_cast<usbdevfs_ctrltransfer*>(argument)->wLength;
		}
		default:
			return fail(ENOTTY);
	}
}

int FakeUsbDevice::bulk(void* argument) {
	auto& transfer = *static_cast<usbdevfs_bulktransfer*>(argument);
	auto* data = static_cast<uint8_t*>(transfer.data);
	std::unique_lock lock(mutex);
	if (unplugged)
		return fail(ENODEV);
	if (transfer.ep == 0x02) {
		if (refusing) {
			// A time limit of 0 waits for ever, as usbfs does.
			const auto gone = [this] { return unplugged; };
			if (transfer.timeout == 0)
				changed.wait(lock, gone);
			else
				changed.wait_for(lock, std::chrono::milliseconds(transfer.timeout), gone);
			return fail(unplugged ? ENODEV : ETIMEDOUT);
		}
		outSizes.push_back(transfer.len);
		// The simulated device may answer during this call, and onOutput takes the same mutex, so
		// holding it here would deadlock.
		lock.unlock();
		// The device's answers come back through onOutput.
		simulated->receiveFromHost(data, transfer.len);
		return int(transfer.len);
	}
	if (transfer.ep == 0x01) {
		// These bytes are only recorded for readRequests; the simulated device does not see them.
		requests.emplace_back(data, data + transfer.len);
		return int(transfer.len);
	}
	if (transfer.ep == 0x81 && type == LIBTORVIK_DEVICE_TYPE_BULK_STATUS) {
		changed.wait_for(lock, std::min(StatusInterval, readPatience.value_or(StatusInterval)),
		                 [this] { return unplugged || !output.empty(); });
		if (unplugged)
			return fail(ENODEV);
		// Two bytes of the buffer belong to the status. With a length of 512 and 600 bytes
		// waiting, 510 are taken, 512 returned and 90 kept for the next read. If the wait ran out,
		// the status goes alone.
		const size_t taken = std::min(output.size(), size_t(transfer.len) - 2);
		std::memcpy(data, StatusBytes, 2);
		std::copy_n(output.begin(), taken, data + 2);
		output.erase(output.begin(), output.begin() + long(taken));
		return int(2 + taken);
	}
	return fail(EINVAL);
}

int FakeUsbDevice::reap(void* argument, bool wait) {
	std::unique_lock lock(mutex);
	const auto ready = [this] { return unplugged || (submitted != nullptr && (discarded || !output.empty())); };
	// Patience up, a request under way completes with no bytes.
	bool completesShort = false;
	// A timed-out wait counts as a short completion only if a request is submitted; it then ends
	// with status 0 and length 0. Without one the call fails with EAGAIN.
	if (wait && readPatience)
		completesShort = !changed.wait_for(lock, *readPatience, ready) && submitted != nullptr;
	else if (wait)
		changed.wait(lock, ready);
	if (unplugged)
		return fail(ENODEV);
	if (!ready() && !completesShort)
		return fail(EAGAIN);
	usbdevfs_urb* done = std::exchange(submitted, nullptr);
	// A discard wins over waiting bytes, which stay buffered for the next request.
	if (discarded) {
		done->status = -ENOENT;
		done->actual_length = 0;
	} else {
		const size_t taken = std::min(output.size(), size_t(done->buffer_length));
		std::copy_n(output.begin(), taken, static_cast<uint8_t*>(done->buffer));
		output.erase(output.begin(), output.begin() + long(taken));
		done->status = 0;
		done->actual_length = int(taken);
	}
	discarded = false;
	*static_cast<void**>(argument) = done;
	return 0;
}

} // namespace velnor::sim
