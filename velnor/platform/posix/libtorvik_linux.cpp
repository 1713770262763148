#include "velnor/platform/posix/libtorvik.h"

#include "velnor/platform/posix/torvikdescriptors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* DevicesFolder = "/sys/bus/usb/devices";
constexpr size_t DescriptorsBufferSize = 4096;
constexpr uint8_t OutEndpoint = 0x02;
constexpr uint8_t ReadRequestEndpoint = 0x01;
constexpr uint8_t ReportInEndpoint = 0x81;
constexpr uint8_t BulkRequestInEndpoint = 0x82;
constexpr size_t ReportLength = 64;
// Bulk transfers wait this long at a time, so that an interrupt (a close)
// is noticed even when the device stopped reading or sending.
constexpr unsigned TransferSliceMs = 100;
// After a discard the request is cancelled by the host controller, which
// takes no device data; this is long enough for that.
constexpr int DiscardWaitMs = 100;

int RealOpen(const char* path, int flags) {
	return ::open(path, flags | O_CLOEXEC);
}

int RealIoctl(int fd, unsigned long request, void* argument) {
	return ::ioctl(fd, request, argument);
}

constexpr libtorvik_syscalls RealCalls{&RealOpen, &::close, &::read, &RealIoctl, &::poll};
libtorvik_syscalls calls = RealCalls;

// The bytes of a small sysfs file, read at once; empty when it cannot be
// opened or read.
std::optional<size_t> ReadFile(const std::string& path, uint8_t* into, size_t size) {
	const int fd = calls.open(path.c_str(), O_RDONLY);
	if (fd < 0)
		return std::nullopt;
	const ssize_t got = calls.read(fd, into, size);
	calls.close(fd);
	if (got < 0)
		return std::nullopt;
	return static_cast<size_t>(got);
}

// busnum and devnum: a decimal number and a line feed.
std::optional<int> ReadNumber(const std::string& path) {
	char text[4];
	const auto got = ReadFile(path, reinterpret_cast<uint8_t*>(text), sizeof(text));
	// Nothing read leaves no line feed to drop.
	if (!got || *got == 0)
		return std::nullopt;
	int value = 0;
	const char* end = text + *got - 1;
	const auto [stopped, error] = std::from_chars(text, end, value);
	if (error != std::errc() || stopped != end)
		return std::nullopt;
	return value;
}

const libtorvik_device_filter* Match(const libtorvik_device_filter* filters, size_t count,
                                     const velnor::torvik::DeviceIds& ids) {
	for (size_t i = 0; i < count; ++i)
		if (filters[i].vendor_id == ids.vendor && filters[i].product_id == ids.product)
			return &filters[i];
	return nullptr;
}

// One device that sysfs lists, or nothing when it matches no filter or
// cannot be read.
std::optional<libtorvik_found_device> Examine(const std::string& entry, const libtorvik_device_filter* filters,
                                              size_t filterCount) {
	const std::string folder = std::string(DevicesFolder) + "/" + entry;
	std::vector<uint8_t> descriptors(DescriptorsBufferSize);
	const auto size = ReadFile(folder + "/descriptors", descriptors.data(), descriptors.size());
	// A full buffer may have cut the descriptors short.
	if (!size || *size == descriptors.size())
		return std::nullopt;
	const std::span<const uint8_t> read(descriptors.data(), *size);
	const auto ids = velnor::torvik::ReadDeviceIds(read);
	if (!ids)
		return std::nullopt;
	const libtorvik_device_filter* filter = Match(filters, filterCount, *ids);
	if (filter == nullptr)
		return std::nullopt;
	const auto bus = ReadNumber(folder + "/busnum");
	const auto device = ReadNumber(folder + "/devnum");
	if (!bus || !device)
		return std::nullopt;

	libtorvik_found_device found{};
	std::snprintf(found.path, sizeof(found.path), "/dev/bus/usb/%03d/%03d", *bus, *device);
	found.id = libtorvik_device_id(ids->vendor) | libtorvik_device_id(ids->product) << 16;
	found.type = filter->type;
	// The last byte read is the line feed, or, for a longer serial, the
	// place of the terminating NUL.
	const auto serial = ReadFile(folder + "/serial", reinterpret_cast<uint8_t*>(found.serial), sizeof(found.serial));
	if (serial && *serial > 0)
		found.serial[*serial - 1] = '\0';
	velnor::torvik::ReadConfiguration(read, found);
	return found;
}

} // namespace

struct libtorvik_device {
	libtorvik_found_device found{};
	int fd = -1;
	// Types 1 and 2: written by an interrupt, so that a waiting poll wakes.
	int pipe[2] = {-1, -1};
	// Type 0: one IN packet.
	std::vector<uint8_t> inPacket;
	// Set by an interrupt and consumed by the read that ends because of it.
	std::atomic<bool> interrupted{false};
	// Set by every interrupt and never cleared: a transfer to a device that
	// does not take it stops waiting, whichever thread consumed the interrupt.
	std::atomic<bool> halted{false};
	// The asynchronous read's request and its data live with the handle, so
	// that a request still in the kernel after an interrupt never writes into
	// a caller's memory.
	std::unique_ptr<usbdevfs_urb> urb = std::make_unique<usbdevfs_urb>();
	std::vector<uint8_t> urbData;
	bool urbInFlight = false;
};

namespace {

bool UsesPipe(const libtorvik_device* handle) {
	return handle->found.type == LIBTORVIK_DEVICE_TYPE_BULK_REQUEST ||
	       handle->found.type == LIBTORVIK_DEVICE_TYPE_REPORT;
}

void DrainPipe(libtorvik_device* handle) {
	uint64_t value;
	while (calls.read(handle->pipe[0], &value, sizeof(value)) > 0) {
	}
}

// True once for each interrupt.
bool ConsumeInterrupt(libtorvik_device* handle) {
	if (!handle->interrupted.exchange(false))
		return false;
	if (UsesPipe(handle))
		DrainPipe(handle);
	return true;
}

int BulkTransfer(libtorvik_device* handle, uint8_t endpoint, void* data, size_t length, unsigned timeoutMs) {
	usbdevfs_bulktransfer transfer{};
	transfer.ep = endpoint;
	transfer.len = static_cast<unsigned>(length);
	transfer.timeout = timeoutMs;
	transfer.data = data;
	return calls.ioctl(handle->fd, USBDEVFS_BULK, &transfer);
}

// Sends one chunk, waiting for a device that is slow to take it, until it
// went or the handle is interrupted.
libtorvik_status BulkOut(libtorvik_device* handle, uint8_t endpoint, const uint8_t* data, size_t length) {
	while (BulkTransfer(handle, endpoint, const_cast<uint8_t*>(data), length, TransferSliceMs) < 0) {
		if (errno != ETIMEDOUT)
			return LIBTORVIK_STATUS_ERROR_SYS;
		if (handle->halted)
			return LIBTORVIK_STATUS_ERROR_INTERRUPTED;
	}
	return LIBTORVIK_STATUS_OK;
}

libtorvik_status ReadStatusPackets(libtorvik_device* handle, uint8_t* buffer, size_t* length) {
	while (true) {
		if (ConsumeInterrupt(handle))
			return LIBTORVIK_STATUS_ERROR_INTERRUPTED;
		const int got = BulkTransfer(handle, handle->found.bulk_in.address, handle->inPacket.data(),
		                             handle->inPacket.size(), TransferSliceMs);
		if (got < 0) {
			if (errno == ETIMEDOUT)
				continue;
			return LIBTORVIK_STATUS_ERROR_SYS;
		}
		// Packets of only the two status bytes carry no data.
		if (got > 2) {
			const size_t data = std::min(static_cast<size_t>(got) - 2, *length);
			std::memcpy(buffer, handle->inPacket.data() + 2, data);
			*length = data;
			return LIBTORVIK_STATUS_OK;
		}
	}
}

// Collects the request sent last; false while it is not done (`wait` false)
// or when the device went away.
bool Reap(libtorvik_device* handle, bool wait) {
	void* done = nullptr;
	const int result = calls.ioctl(handle->fd, wait ? USBDEVFS_REAPURB : USBDEVFS_REAPURBNDELAY, &done);
	if (result < 0)
		return false;
	handle->urbInFlight = false;
	return true;
}

// Cancels the request under way without waiting for device data.
void Abandon(libtorvik_device* handle) {
	calls.ioctl(handle->fd, USBDEVFS_DISCARDURB, handle->urb.get());
	pollfd completion{handle->fd, POLLOUT, 0};
	if (!Reap(handle, false) && calls.poll(&completion, 1, DiscardWaitMs) > 0)
		Reap(handle, false);
}

libtorvik_status ReadUrb(libtorvik_device* handle, uint8_t endpoint, uint8_t* buffer, size_t* length) {
	if (ConsumeInterrupt(handle))
		return LIBTORVIK_STATUS_ERROR_INTERRUPTED;
	// A request abandoned by an earlier interrupt was discarded; it is
	// collected before the next one goes out.
	if (handle->urbInFlight && !Reap(handle, true))
		return LIBTORVIK_STATUS_ERROR_SYS;
	handle->urbData.resize(*length);
	*handle->urb = usbdevfs_urb{};
	handle->urb->type = USBDEVFS_URB_TYPE_BULK;
	handle->urb->endpoint = endpoint;
	handle->urb->buffer = handle->urbData.data();
	handle->urb->buffer_length = static_cast<int>(*length);
	if (calls.ioctl(handle->fd, USBDEVFS_SUBMITURB, handle->urb.get()) < 0)
		return LIBTORVIK_STATUS_ERROR_SYS;
	handle->urbInFlight = true;

	while (true) {
		pollfd waiting[2] = {{handle->fd, POLLOUT, 0}, {handle->pipe[0], POLLIN, 0}};
		if (calls.poll(waiting, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			const int error = errno;
			Abandon(handle);
			errno = error;
			return LIBTORVIK_STATUS_ERROR_SYS;
		}
		if (handle->interrupted) {
			Abandon(handle);
			ConsumeInterrupt(handle);
			return LIBTORVIK_STATUS_ERROR_INTERRUPTED;
		}
		if ((waiting[1].revents & POLLIN) != 0) {
			// What an interrupt consumed earlier left behind.
			DrainPipe(handle);
			continue;
		}
		if ((waiting[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
			Abandon(handle);
			errno = ENODEV;
			return LIBTORVIK_STATUS_ERROR_SYS;
		}
		if ((waiting[0].revents & POLLOUT) != 0)
			break;
	}
	if (!Reap(handle, true))
		return LIBTORVIK_STATUS_ERROR_SYS;
	if (handle->urb->status != 0) {
		errno = -handle->urb->status;
		return LIBTORVIK_STATUS_ERROR_SYS;
	}
	*length = static_cast<size_t>(handle->urb->actual_length);
	std::copy_n(handle->urbData.begin(), *length, buffer);
	return LIBTORVIK_STATUS_OK;
}

libtorvik_status FeatureReport(libtorvik_device* handle, uint8_t requestType, uint8_t request, uint8_t* report) {
	usbdevfs_ctrltransfer control{};
	control.bRequestType = requestType;
	control.bRequest = request;
	control.wValue = static_cast<uint16_t>(0x0300 + report[0]);
	control.wIndex = 0;
	control.wLength = ReportLength;
	control.timeout = 0;
	control.data = report;
	return calls.ioctl(handle->fd, USBDEVFS_CONTROL, &control) < 0 ? LIBTORVIK_STATUS_ERROR_SYS : LIBTORVIK_STATUS_OK;
}

} // namespace

extern "C" {

void libtorvik_set_syscalls(const libtorvik_syscalls* replacement) {
	calls = replacement != nullptr ? *replacement : RealCalls;
}

libtorvik_status libtorvik_find_devices(const libtorvik_device_filter* filters, size_t filterCount,
                                        libtorvik_found_device*** list, size_t* count) {
	DIR* folder = ::opendir(DevicesFolder);
	if (folder == nullptr)
		return LIBTORVIK_STATUS_ERROR_SYS;
	std::vector<libtorvik_found_device> found;
	while (const dirent* entry = ::readdir(folder)) {
		const std::string name = entry->d_name;
		if (name == "." || name == "..")
			continue;
		if (auto device = Examine(name, filters, filterCount))
			found.push_back(*device);
	}
	::closedir(folder);

	*count = found.size();
	*list = nullptr;
	if (found.empty())
		return LIBTORVIK_STATUS_OK;
	// The records in one block, the pointers to them in another.
	auto* records = new libtorvik_found_device[found.size()];
	std::copy(found.begin(), found.end(), records);
	*list = new libtorvik_found_device*[found.size()];
	for (size_t i = 0; i < found.size(); ++i)
		(*list)[i] = &records[i];
	return LIBTORVIK_STATUS_OK;
}

libtorvik_status libtorvik_free_found(libtorvik_found_device** list) {
	delete[] list[0];
	delete[] list;
	return LIBTORVIK_STATUS_OK;
}

libtorvik_status libtorvik_get_serial(const libtorvik_found_device* found, char serial[16]) {
	std::memcpy(serial, found->serial, sizeof(found->serial));
	return LIBTORVIK_STATUS_OK;
}

libtorvik_status libtorvik_get_device_id(const libtorvik_found_device* found, libtorvik_device_id* id) {
	*id = found->id;
	return LIBTORVIK_STATUS_OK;
}

libtorvik_status libtorvik_get_device_type(const libtorvik_found_device* found, libtorvik_device_type* type) {
	*type = found->type;
	return LIBTORVIK_STATUS_OK;
}

libtorvik_status libtorvik_open_device(const libtorvik_found_device* found, libtorvik_device** handle) {
	const bool chunked =
	    found->type == LIBTORVIK_DEVICE_TYPE_BULK_STATUS || found->type == LIBTORVIK_DEVICE_TYPE_BULK_REQUEST;
	// Writes go out in chunks of the OUT packet size, and a type-0 read needs
	// room for a packet beyond its two status bytes; endpoints that the
	// descriptors did not give cannot be used.
	if ((chunked && found->bulk_out.max_packet_size == 0) ||
	    (found->type == LIBTORVIK_DEVICE_TYPE_BULK_STATUS && found->bulk_in.max_packet_size <= 2)) {
		errno = EINVAL;
		return LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT;
	}
	const int fd = calls.open(found->path, O_RDWR);
	if (fd < 0)
		return LIBTORVIK_STATUS_ERROR_SYS;
	for (unsigned interface = 0; interface < found->interface_count; ++interface) {
		unsigned number = interface;
		if (calls.ioctl(fd, USBDEVFS_CLAIMINTERFACE, &number) < 0) {
			const int error = errno;
			calls.close(fd);
			errno = error;
			return LIBTORVIK_STATUS_ERROR_SYS;
		}
	}
	auto* opened = new libtorvik_device;
	opened->found = *found;
	opened->fd = fd;
	if (UsesPipe(opened)) {
		if (::pipe2(opened->pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
			const int error = errno;
			calls.close(fd);
			delete opened;
			errno = error;
			return LIBTORVIK_STATUS_ERROR_SYS;
		}
	} else if (found->type == LIBTORVIK_DEVICE_TYPE_BULK_STATUS) {
		opened->inPacket.resize(found->bulk_in.max_packet_size);
	}
	*handle = opened;
	return LIBTORVIK_STATUS_OK;
}

libtorvik_status libtorvik_interrupt(libtorvik_device* handle) {
	if (handle->found.type > LIBTORVIK_DEVICE_TYPE_REPORT)
		return LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT;
	handle->halted = true;
	handle->interrupted = true;
	if (!UsesPipe(handle))
		return LIBTORVIK_STATUS_OK;
	const uint64_t wake = 1;
	return ::write(handle->pipe[1], &wake, sizeof(wake)) == sizeof(wake) ? LIBTORVIK_STATUS_OK
	                                                                      : LIBTORVIK_STATUS_ERROR_SYS;
}

libtorvik_status libtorvik_close_device(libtorvik_device* handle) {
	libtorvik_interrupt(handle);
	if (UsesPipe(handle)) {
		::close(handle->pipe[0]);
		::close(handle->pipe[1]);
	}
	for (unsigned interface = 0; interface < handle->found.interface_count; ++interface) {
		unsigned number = interface;
		calls.ioctl(handle->fd, USBDEVFS_RELEASEINTERFACE, &number);
	}
	// Closing the node also cancels a request still under way.
	calls.close(handle->fd);
	delete handle;
	return LIBTORVIK_STATUS_OK;
}

libtorvik_status libtorvik_read(libtorvik_device* handle, uint8_t* buffer, size_t* length, int kind) {
	switch (handle->found.type) {
		case LIBTORVIK_DEVICE_TYPE_BULK_STATUS:
			if (kind != LIBTORVIK_KIND_DATA)
				return LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT;
			return ReadStatusPackets(handle, buffer, length);
		case LIBTORVIK_DEVICE_TYPE_BULK_REQUEST: {
			if (kind != LIBTORVIK_KIND_DATA)
				return LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT;
			uint8_t request[20] = {0, 0, 0, 0, BulkRequestInEndpoint, 0x01, 0, 0};
			const auto asked = static_cast<uint32_t>(*length);
			for (size_t i = 0; i < 4; ++i)
				request[8 + i] = static_cast<uint8_t>(asked >> (8 * i));
			if (ConsumeInterrupt(handle))
				return LIBTORVIK_STATUS_ERROR_INTERRUPTED;
			const libtorvik_status sent = BulkOut(handle, ReadRequestEndpoint, request, sizeof(request));
			if (sent == LIBTORVIK_STATUS_ERROR_INTERRUPTED)
				ConsumeInterrupt(handle);
			if (sent != LIBTORVIK_STATUS_OK)
				return sent;
			return ReadUrb(handle, BulkRequestInEndpoint, buffer, length);
		}
		case LIBTORVIK_DEVICE_TYPE_REPORT:
			if (kind == LIBTORVIK_KIND_DATA)
				return ReadUrb(handle, ReportInEndpoint, buffer, length);
			if (kind != LIBTORVIK_KIND_FEATURE_REPORT || *length != ReportLength || buffer[0] == 0)
				return LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT;
			// GET_REPORT of a feature report, by its id in the first byte.
			return FeatureReport(handle, 0xA1, 0x01, buffer);
		default:
			return LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT;
	}
}

libtorvik_status libtorvik_write(libtorvik_device* handle, const uint8_t* buffer, const size_t* length, int kind) {
	switch (handle->found.type) {
		case LIBTORVIK_DEVICE_TYPE_BULK_STATUS:
		case LIBTORVIK_DEVICE_TYPE_BULK_REQUEST: {
			if (kind != LIBTORVIK_KIND_DATA)
				return LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT;
			const size_t chunk = handle->found.bulk_out.max_packet_size;
			for (size_t at = 0; at < *length; at += chunk) {
				const libtorvik_status sent = BulkOut(handle, OutEndpoint, buffer + at, std::min(chunk, *length - at));
				if (sent != LIBTORVIK_STATUS_OK)
					return sent;
			}
			return LIBTORVIK_STATUS_OK;
		}
		case LIBTORVIK_DEVICE_TYPE_REPORT:
			if (*length == 0 || buffer[0] == 0)
				return LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT;
			if (kind == LIBTORVIK_KIND_DATA)
				return BulkOut(handle, OutEndpoint, buffer, *length);
			if (kind != LIBTORVIK_KIND_FEATURE_REPORT || *length != ReportLength)
				return LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT;
			// SET_REPORT of a feature report; the report is sent as it is.
			return FeatureReport(handle, 0x21, 0x09, const_cast<uint8_t*>(buffer));
		default:
			return LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT;
	}
}

} // extern "C"
