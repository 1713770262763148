#pragma once

// The transport to devices on one of this machine's Ethernet interfaces,
// which speak the device protocol inside raw Ethernet frames (see
// EthernetPacketizer). Packet capture lists the interfaces, sends and
// receives. Discovery broadcasts a serial-number request on every interface
// that has a link-layer address and turns the answers into found devices; a
// driver then exchanges one device's byte stream through the carrier.
//
// A device's handle names where it was found: the index of its interface in
// knownInterfaces in bits 24..31, the last three bytes of its MAC address
// below. The first three are the maker's prefix, which every device carries.
//
// Finds and constructions share the interface table without a lock: callers
// run them one at a time, on one thread.

#include "velnor/communication/driver.h"
#include "velnor/communication/ethernetpacketizer.h"
#include "velnor/communication/ringbuffer.h"
#include "velnor/device/founddevice.h"
#include "velnor/device/teskdevice.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct pcap;
struct pcap_pkthdr;

namespace velnor {

class Decoder;
class Packetizer;

class PCAP : public Driver {
public:
	using MACAddress = EthernetPacketizer::MACAddress;

	struct NetworkInterface {
		MACAddress macAddress{};
		// The interface as packet capture names it.
		std::string name;
		std::string description;
	};

	// The handle has eight bits for the index.
	static constexpr size_t MaxKnownInterfaces = 256;
	static constexpr int SnapshotLength = 65536;
	// The kernel keeps each captured frame in a slot of the snapshot length,
	// so its default buffer holds only some thirty frames: a burst from the
	// device would overflow it before the read thread runs. An open driver's
	// holds about five hundred.
	static constexpr int CaptureBufferSize = 32 * 1024 * 1024;
	static constexpr auto DiscoveryListenTime = std::chrono::milliseconds(50);
	// What discovery asks every interface: the short-form serial-number
	// request on MAIN51.
	static constexpr std::array<uint8_t, 4> SerialNumberRequest{0xAA, 0x1B, 0xA1, 0x44};

	// Grows during the process and never shrinks, so an interface keeps its
	// index, and its devices their handles, across finds. No two entries have
	// the same MAC address.
	static std::vector<NetworkInterface> knownInterfaces;

	static bool IsHandleValid(int handle);
	static void Find(std::vector<FoundDevice>& found);

	// Appends the interfaces whose MAC address is not known yet, in order,
	// while the table has room.
	static void RememberInterfaces(const std::vector<NetworkInterface>& listed);
	static std::vector<uint8_t> DiscoveryFrame(const MACAddress& interfaceMac);
	static int32_t DeviceHandle(size_t interfaceIndex, const MACAddress& deviceMac);
	static MACAddress DeviceMACFromHandle(int32_t handle);

	// Reads the frames captured on one interface after its discovery request
	// and adds a record for each device that answers with a six-character
	// serial not found before. Bad answers raise no event.
	class DiscoveryListener {
	public:
		DiscoveryListener(size_t interfaceIndex, const MACAddress& interfaceMac);
		~DiscoveryListener();
		void take(const uint8_t* frame, size_t size, std::vector<FoundDevice>& found);

	private:
		size_t interfaceIndex;
		MACAddress interfaceMac;
		RingBuffer received{4096};
		std::unique_ptr<Packetizer> packetizer;
		std::unique_ptr<Decoder> decoder;
	};

	// The write thread's packing of queued writes: the first operation and,
	// while twice the average write still fits beside the total, those that
	// `takeWaiting` hands over at once. Returns the number of writes packed.
	static size_t PackBatch(EthernetPacketizer& carrier, std::vector<uint8_t> first,
	                        const std::function<std::optional<std::vector<uint8_t>>()>& takeWaiting);

	PCAP(const EventReporter& report, teskdevice_t& device);
	// Closes an open driver, so that no thread outlives it.
	~PCAP() override;

	bool open() override;
	bool isOpen() override { return capture.load() != nullptr; }
	bool close() override;
	std::function<void(std::vector<FoundDevice>&)> getFinder() override;
	bool isEthernet() const override { return true; }

private:
	static void OnFrame(unsigned char* self, const pcap_pkthdr* header, const unsigned char* bytes);

	void readTask();
	void writeTask();
	void receive(const uint8_t* frame, size_t size);
	void send(const std::vector<std::vector<uint8_t>>& frames);

	[[maybe_unused]] teskdevice_t& device;
	bool usable = false;
	NetworkInterface interface;
	MACAddress deviceMac{};
	EthernetPacketizer carrier;
	char errorText[256] = {};
	// Present exactly while the driver is open.
	std::atomic<pcap*> capture{nullptr};
	std::thread readThread;
	std::thread writeThread;
	// Write thread only: a run of failed sends is reported once.
	bool sendFailing = false;
};

} // namespace velnor
