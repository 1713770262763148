/*
 * Finds devices by probing each interface in the process-wide table with one request frame and
 * reading the answers until the listening time is over. A find first merges the current interface
 * list into the table, because a device's handle is built from its interface's table index. The
 * probes run one after another, each with its own capture, so the time a find takes grows with the
 * table. Captured frames are unwrapped, collected in a ring, packetized and decoded, and a
 * serial-number reply with a new serial becomes a record. Records from all interfaces share one
 * list, which is also what duplicates are checked against.
 */
#include "velnor/api/eventmanager.h"
#include "velnor/communication/decoder.h"
#include "velnor/communication/message/serialnumbermessage.h"
#include "velnor/communication/packetizer.h"
#include "velnor/platform/posix/pcap.h"
#include "velnor/platform/posix/pcapcapture.h"

#include <algorithm>
#include <cstring>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>

namespace velnor {

namespace {

constexpr int ListAttempts = 10;

// Discards parser events: a promiscuous capture also sees traffic that has nothing to do with
// devices.
void Ignore(APIEvent::Type, APIEvent::Severity) {}

// The link-layer address of each listed interface that has one; the others
// cannot reach a device.
std::vector<PCAP::NetworkInterface> ListInterfaces(pcap_if_t* list) {
	std::vector<PCAP::NetworkInterface> interfaces;
	for (pcap_if_t* listed = list; listed != nullptr; listed = listed->next) {
		if (listed->name == nullptr || listed->addresses == nullptr)
			continue;
		for (pcap_addr_t* address = listed->addresses; address != nullptr; address = address->next) {
			if (address->addr == nullptr || address->addr->sa_family != AF_PACKET)
				continue;
			const auto* link = reinterpret_cast<const sockaddr_ll*>(address->addr);
			// Leaves the whole interface out, since a shorter address cannot fill the six-byte
			// MAC.
			if (link->sll_halen < 6)
				break;
			PCAP::NetworkInterface entry;
			std::copy_n(link->sll_addr, 6, entry.macAddress.begin());
			entry.name = listed->name;
			// Constructing a string from a null pointer is undefined, and libpcap may give no
			// description.
			entry.description = listed->description != nullptr ? listed->description : "";
			interfaces.push_back(std::move(entry));
			// One entry per interface: the first link-layer address is enough.
			break;
		}
	}
	return interfaces;
}

// Warnings of discovery are given once in the life of the process: an
// interface that cannot be captured on stays so for every later find.
void WarnOnce() {
	static bool warned = false;
	if (warned)
		return;
	warned = true;
	EventManager::GetInstance().add(APIEvent::Type::PCAPCouldNotFindDevices, APIEvent::Severity::Warning);
}

// Sends the request on one interface and reads what answers within the
// listening time.
void Discover(size_t index, std::vector<FoundDevice>& found) {
	const PCAP::NetworkInterface& entry = PCAP::knownInterfaces[index];
	char errorText[PCAP_ERRBUF_SIZE] = {};
	// Opened before the request goes out, so that a quick answer is already captured.
	// Non-blocking, because a blocking read has no timeout and would outlast the deadline on a
	// silent interface.
	pcap_t* capture = OpenLiveCapture(entry.name, false, 0, errorText);
	if (capture == nullptr) {
		WarnOnce();
		return;
	}
	const auto request = PCAP::DiscoveryFrame(entry.macAddress);
	pcap_sendpacket(capture, request.data(), static_cast<int>(request.size()));

	// Kept for the whole listening time, as its ring and parsers carry over from frame to frame.
	PCAP::DiscoveryListener listener(index, entry.macAddress);
	const int descriptor = pcap_get_selectable_fd(capture);
	const auto deadline = std::chrono::steady_clock::now() + PCAP::DiscoveryListenTime;
	while (true) {
		pcap_pkthdr* header = nullptr;
		const unsigned char* bytes = nullptr;
		const int result = pcap_next_ex(capture, &header, &bytes);
		if (result == 1 && header != nullptr && bytes != nullptr) {
			listener.take(bytes, header->caplen, found);
			continue;
		}
		if (result != 0) {
			WarnOnce();
			break;
		}
		// Nothing waiting: sleep in the kernel until a frame comes or the
		// listening time is over, instead of asking again and again.
		const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
		// Rounding up matters here: 0.3 ms left becomes a wait of 1 ms, where rounding down would
		// give 0 and end the listening early.
		if (left.count() <= 0)
			break;
		pollfd waiting{descriptor, POLLIN, 0};
		::poll(&waiting, 1, static_cast<int>(left.count()));
	}
	pcap_close(capture);
}

} // namespace

// Comparing against the growing table also drops duplicates within the list itself. A full table
// has 256 entries, so the last index, 255, still fits the handle's eight bits.
void PCAP::RememberInterfaces(const std::vector<NetworkInterface>& listed) {
	for (const auto& candidate : listed) {
		const bool known = std::any_of(knownInterfaces.begin(), knownInterfaces.end(), [&](const NetworkInterface& entry) {
			return entry.macAddress == candidate.macAddress;
		});
		if (!known && knownInterfaces.size() < MaxKnownInterfaces)
			knownInterfaces.push_back(candidate);
	}
}

std::vector<uint8_t> PCAP::DiscoveryFrame(const MACAddress& interfaceMac) {
	EthernetPacketizer::EthernetPacket packet;
	packet.source = interfaceMac;
	packet.payload.assign(SerialNumberRequest.begin(), SerialNumberRequest.end());
	return packet.getBytestream();
}

PCAP::DiscoveryListener::DiscoveryListener(size_t interfaceIndex, const MACAddress& interfaceMac)
    : interfaceIndex(interfaceIndex), interfaceMac(interfaceMac), packetizer(std::make_unique<Packetizer>(&Ignore)),
      decoder(std::make_unique<Decoder>(&Ignore)) {}

// Defined here because the header only forward-declares Packetizer and Decoder, and unique_ptr
// needs the complete types to delete them.
PCAP::DiscoveryListener::~DiscoveryListener() = default;

void PCAP::DiscoveryListener::take(const uint8_t* frame, size_t size, std::vector<FoundDevice>& found) {
	EthernetPacketizer carrier(&Ignore);
	carrier.localMac = interfaceMac;
	// The device's address is not known until it answers.
	carrier.acceptAnySource = true;
	if (!carrier.inputUp(std::vector<uint8_t>(frame, frame + size)))
		return;
	// An answer too large for the ring is no serial-number reply.
	if (!received.write(carrier.outputUp()) || !packetizer->input(received))
		return;
	// Parsed a second time for the source address, which the carrier's output of plain bytes does
	// not include.
	const EthernetPacketizer::EthernetPacket packet(frame, size);
	for (const auto& framed : packetizer->output()) {
		std::shared_ptr<Message> message;
		if (!decoder->decode(message, framed))
			continue;
		const auto reply = std::dynamic_pointer_cast<SerialNumberMessage>(message);
		if (!reply || reply->serial.size() != 6)
			continue;
		char serial[7] = {};
		std::copy(reply->serial.begin(), reply->serial.end(), serial);
		const bool seen = std::any_of(found.begin(), found.end(), [&](const FoundDevice& record) {
			return std::memcmp(record.serial, serial, sizeof(serial)) == 0;
		});
		if (seen)
			continue;
		FoundDevice& record = found.emplace_back();
		// Interface 2 and a MAC address ending in 01 0A FF give the handle 0x02010AFF.
		record.handle = DeviceHandle(interfaceIndex, packet.source);
		std::copy(std::begin(serial), std::end(serial), record.serial);
		record.productId = packet.source[2];
		// Captures nothing, so it stays valid after the listener is gone; the driver gets its
		// interface and MAC address back from the device's handle.
		record.makeDriver = [](EventReporter report, teskdevice_t& device) {
			return std::unique_ptr<Driver>(std::make_unique<PCAP>(report, device));
		};
	}
}

void PCAP::Find(std::vector<FoundDevice>& found) {
	pcap_if_t* list = nullptr;
	char errorText[PCAP_ERRBUF_SIZE] = {};
	int attempts = 0;
	while (pcap_findalldevs(&list, errorText) != 0) {
		// The tenth failure in a row gives up and leaves the found list as it was.
		if (++attempts == ListAttempts) {
			EventManager::GetInstance().add(APIEvent::Type::PCAPCouldNotFindDevices, APIEvent::Severity::Error);
			return;
		}
	}
	const auto listed = ListInterfaces(list);
	// The entries hold their own copies of the names and addresses, so the list can go before the
	// probing starts.
	pcap_freealldevs(list);
	RememberInterfaces(listed);
	for (size_t index = 0; index < knownInterfaces.size(); ++index)
		Discover(index, found);
}

} // namespace velnor
