#include "velnor/platform/posix/pcap.h"

#include "velnor/api/eventmanager.h"
#include "velnor/communication/macprefix.h"
#include "velnor/platform/posix/pcapcapture.h"

#include <algorithm>
#include <thread>

namespace velnor {

namespace {

using namespace std::chrono_literals;

constexpr auto WriteWait = 100ms;
// How long the read thread lets the reader catch up before it offers a
// chunk that did not fit into the receive ring again.
constexpr auto RingRoomPause = 200us;

} // namespace

std::vector<PCAP::NetworkInterface> PCAP::knownInterfaces;

bool PCAP::IsHandleValid(int handle) {
	return (static_cast<uint32_t>(handle) >> 24) < knownInterfaces.size();
}

int32_t PCAP::DeviceHandle(size_t interfaceIndex, const MACAddress& deviceMac) {
	const uint32_t handle = static_cast<uint32_t>(interfaceIndex) << 24 | uint32_t(deviceMac[3]) << 16 |
	                        uint32_t(deviceMac[4]) << 8 | deviceMac[5];
	return static_cast<int32_t>(handle);
}

PCAP::MACAddress PCAP::DeviceMACFromHandle(int32_t handle) {
	const auto bits = static_cast<uint32_t>(handle);
	return {MakerMACPrefix[0],           MakerMACPrefix[1],          MakerMACPrefix[2],
	        static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
}

PCAP::PCAP(const EventReporter& report, teskdevice_t& device) : Driver(report), device(device), carrier(report) {
	if (!IsHandleValid(device.handle))
		return;
	interface = knownInterfaces[static_cast<uint32_t>(device.handle) >> 24];
	deviceMac = DeviceMACFromHandle(device.handle);
	carrier.localMac = interface.macAddress;
	carrier.remoteMac = deviceMac;
	usable = true;
}

PCAP::~PCAP() {
	PCAP::close();
}

std::function<void(std::vector<FoundDevice>&)> PCAP::getFinder() {
	return &PCAP::Find;
}

bool PCAP::open() {
	if (!usable || isOpen())
		return false;
	pcap_t* opened = OpenLiveCapture(interface.name, true, CaptureBufferSize, errorText);
	if (opened == nullptr) {
		report(APIEvent::Type::DriverFailedToOpen, APIEvent::Severity::Error);
		return false;
	}
	disconnected = false;
	capture = opened;
	readThread = std::thread([this] { readTask(); });
	writeThread = std::thread([this] { writeTask(); });
	return true;
}

bool PCAP::close() {
	if (!isOpen())
		return false;
	beginClose();
	pcap_breakloop(capture.load());
	readThread.join();
	writeThread.join();
	closing = false;
	pcap_close(capture.exchange(nullptr));
	clearBuffers();
	disconnected = false;
	return true;
}

void PCAP::OnFrame(unsigned char* self, const pcap_pkthdr* header, const unsigned char* bytes) {
	reinterpret_cast<PCAP*>(self)->receive(bytes, header->caplen);
}

void PCAP::receive(const uint8_t* frame, size_t size) {
	if (!carrier.inputUp(std::vector<uint8_t>(frame, frame + size)))
		return;
	const std::vector<uint8_t> bytes = carrier.outputUp();
	// While this waits, frames collect in the capture's kernel buffer, which
	// holds them for a reader that is briefly behind.
	while (!pushRx(bytes.data(), bytes.size()) && !closing)
		std::this_thread::sleep_for(RingRoomPause);
}

void PCAP::readTask() {
	EventManager::GetInstance().downgradeErrorsOnCurrentThread();
	pcap_t* const handle = capture.load();
	while (!closing) {
		const int result = pcap_dispatch(handle, -1, &PCAP::OnFrame, reinterpret_cast<unsigned char*>(this));
		if (result >= 0 || result == PCAP_ERROR_BREAK)
			continue;
		// A blocking capture fails only when its interface went away; every
		// later read would fail at once again.
		if (!closing) {
			report(APIEvent::Type::DeviceDisconnected, APIEvent::Severity::Error);
			disconnected = true;
		}
		return;
	}
}

size_t PCAP::PackBatch(EthernetPacketizer& carrier, std::vector<uint8_t> first,
                       const std::function<std::optional<std::vector<uint8_t>>()>& takeWaiting) {
	size_t count = 1;
	size_t total = first.size();
	carrier.inputDown(std::move(first), true);
	while (total + 2 * (total / count) < EthernetPacketizer::MaxPacketLength) {
		auto next = takeWaiting();
		if (!next)
			break;
		count++;
		total += next->size();
		carrier.inputDown(std::move(*next), true);
	}
	return count;
}

void PCAP::send(const std::vector<std::vector<uint8_t>>& frames) {
	pcap_t* const handle = capture.load();
	for (const auto& frame : frames) {
		const bool sent = pcap_sendpacket(handle, frame.data(), static_cast<int>(frame.size())) == 0;
		// The bytes of a failed send are lost to the device; one event for a
		// run of failures, which a vanished interface would otherwise repeat
		// for every write.
		if (!sent && !sendFailing)
			report(APIEvent::Type::FailedToWrite, APIEvent::Severity::Error);
		sendFailing = !sent;
	}
}

void PCAP::writeTask() {
	EventManager::GetInstance().downgradeErrorsOnCurrentThread();
	const auto takeWaiting = [this]() -> std::optional<std::vector<uint8_t>> {
		WriteOperation operation;
		if (!writeQueue.try_dequeue(operation))
			return std::nullopt;
		return std::move(operation.bytes);
	};
	const auto sendBatch = [&](WriteOperation& first) {
		PackBatch(carrier, std::move(first.bytes), takeWaiting);
		send(carrier.outputDown());
		return true;
	};
	WriteOperation operation;
	while (!closing) {
		if (writeQueue.wait_dequeue_timed(operation, WriteWait))
			sendBatch(operation);
	}
	// The last commands before a close are the ones that take the device
	// offline.
	sendQueuedBeforeClose(sendBatch);
}

} // namespace velnor
