#include "velnor/platform/posix/dxx.h"

#include "velnor/api/eventmanager.h"
#include "velnor/platform/posix/usbvendor.h"

#include <cstring>

namespace velnor {

namespace {

using namespace std::chrono_literals;

constexpr auto RingRoomPause = 200us;
constexpr size_t SerialLength = 6;

// Library failures name no device: they are the library's, not a device's.
void Raise(libtorvik_status status, APIEvent::Severity severity = APIEvent::Severity::Error) {
	const bool known = status >= LIBTORVIK_STATUS_ERROR_SYS && status <= LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT;
	EventManager::GetInstance().add(known ? APIEvent::Type::DXXErrorSys : APIEvent::Type::Unknown, severity);
}

// Frees a search's records on every way out.
class FoundList {
public:
	libtorvik_found_device** records = nullptr;
	size_t count = 0;
	FoundList() = default;
	FoundList(const FoundList&) = delete;
	FoundList& operator=(const FoundList&) = delete;
	~FoundList() {
		if (count != 0)
			libtorvik_free_found(records);
	}
};

} // namespace

DXX::DXX(const EventReporter& report, teskdevice_t& device, uint16_t productId, libtorvik_device_type type)
    : Driver(report), device(device), productId(productId), type(type) {}

DXX::~DXX() {
	if (isOpen())
		DXX::close();
}

std::function<void(std::vector<FoundDevice>&)> DXX::getFinder() {
	return &DXX::Find;
}

bool DXX::open() {
	if (isOpen()) {
		report(APIEvent::Type::DeviceCurrentlyOpen, APIEvent::Severity::Error);
		return false;
	}
	const libtorvik_device_filter filter{type, UsbVendorId, productId};
	FoundList list;
	const libtorvik_status searched = libtorvik_find_devices(&filter, 1, &list.records, &list.count);
	if (searched != LIBTORVIK_STATUS_OK) {
		Raise(searched);
		return false;
	}
	for (size_t i = 0; i < list.count; ++i) {
		char serial[16];
		const libtorvik_status serialRead = libtorvik_get_serial(list.records[i], serial);
		if (serialRead != LIBTORVIK_STATUS_OK) {
			Raise(serialRead, APIEvent::Severity::Warning);
			continue;
		}
		if (std::strncmp(serial, device.serial, SerialLength) != 0)
			continue;
		libtorvik_device* opened = nullptr;
		const libtorvik_status status = libtorvik_open_device(list.records[i], &opened);
		if (status != LIBTORVIK_STATUS_OK) {
			Raise(status);
			return false;
		}
		disconnected = false;
		handle = opened;
		readThread = std::thread([this] { read(); });
		writeThread = std::thread([this] { write(); });
		return true;
	}
	EventManager::GetInstance().add(APIEvent::Type::DeviceDisconnected, APIEvent::Severity::Error);
	return false;
}

bool DXX::close() {
	if (!isOpen()) {
		report(APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error);
		return false;
	}
	beginClose();
	// A read waiting in the library returns, and the write thread, which
	// waits on the queue without a time limit, gets an empty write. The
	// interrupt also ends any transfer that the device does not take within
	// the library's slice, which bounds what the write thread still sends.
	libtorvik_interrupt(handle.load());
	writeQueue.enqueue(WriteOperation{});
	readThread.join();
	writeThread.join();
	libtorvik_close_device(handle.exchange(nullptr));
	// What the close's time did not let out must not reach the device at
	// the next open.
	clearBuffers();
	closing = false;
	return true;
}

void DXX::read() {
	EventManager::GetInstance().downgradeErrorsOnCurrentThread();
	std::vector<uint8_t> buffer(ReadSize);
	while (!disconnected && !closing) {
		size_t length = buffer.size();
		const libtorvik_status status = libtorvik_read(handle.load(), buffer.data(), &length, LIBTORVIK_KIND_DATA);
		if (disconnected || closing)
			return;
		if (status != LIBTORVIK_STATUS_OK) {
			Raise(status);
			disconnected = true;
			return;
		}
		// The reader empties the ring meanwhile; the device waits, since
		// nothing is read from it.
		while (!pushRx(buffer.data(), length)) {
			if (disconnected || closing)
				return;
			std::this_thread::sleep_for(RingRoomPause);
		}
	}
}

void DXX::write() {
	EventManager::GetInstance().downgradeErrorsOnCurrentThread();
	WriteOperation operation;
	while (!disconnected && !closing) {
		writeQueue.wait_dequeue(operation);
		if (!operation.bytes.empty() && !send(operation))
			return;
	}
	// The last commands before a close are the ones that take the device
	// offline.
	sendQueuedBeforeClose([this](WriteOperation& queued) { return send(queued); });
}

bool DXX::send(const WriteOperation& operation) {
	const size_t length = operation.bytes.size();
	const libtorvik_status status =
	    libtorvik_write(handle.load(), operation.bytes.data(), &length, LIBTORVIK_KIND_DATA);
	if (status == LIBTORVIK_STATUS_OK)
		return true;
	Raise(status);
	// A device that stopped taking bytes while the close interrupted it is
	// still there; the close goes on without the rest.
	if (!closing)
		disconnected = true;
	return false;
}

} // namespace velnor
