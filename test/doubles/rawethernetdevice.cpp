/*
 * Speaks the device's side of the carrier over a packet socket. start() binds the socket to the
 * interface, installs sendToHost() as the device's output and starts the receiving thread; stop()
 * joins that thread before it removes the output and closes the socket. Each accepted frame is
 * logged and its source kept as the host's address, then its piece is joined to the transfer,
 * which goes to the device once it is whole. Output is dropped until a host frame has given that
 * address. `mutex` guards the log and the address, `sendMutex` the numbering of what is sent.
 */
#include "test/doubles/rawethernetdevice.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velnor::sim {

namespace {

constexpr uint16_t FromHost = 0xCAB1;
constexpr uint16_t ToHost = 0xCAB2;
// Two addresses (0 to 11), EtherType (12), four fixed bytes (14), payload length (18), packet
// number (20), flags (22) and one more byte (23). Length and number are little-endian, the
// EtherType big-endian.
constexpr size_t Header = 24;
constexpr int PollMs = 50;
constexpr RawEthernetDevice::MAC Everyone{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

uint16_t big16(const uint8_t* at) {
	return uint16_t(at[0] << 8 | at[1]);
}

uint16_t little16(const uint8_t* at) {
	return uint16_t(at[0] | at[1] << 8);
}

} // namespace

RawEthernetDevice::RawEthernetDevice(std::string interfaceName, MAC deviceMac, std::shared_ptr<SimulatedDevice> device)
    : interfaceName(std::move(interfaceName)), mac(deviceMac), simulated(std::move(device)) {}

RawEthernetDevice::~RawEthernetDevice() {
	stop();
}

bool RawEthernetDevice::start() {
	interfaceIndex = static_cast<int>(::if_nametoindex(interfaceName.c_str()));
	if (interfaceIndex == 0)
		return false;
	socketFd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(FromHost));
	if (socketFd < 0)
		return false;
	sockaddr_ll address{};
	address.sll_family = AF_PACKET;
	address.sll_protocol = htons(FromHost);
	address.sll_ifindex = interfaceIndex;
	if (::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
		::close(socketFd);
		socketFd = -1;
		return false;
	}
	// Installed before the thread starts, so that the answer to the very first frame already has a
	// way out.
	simulated->setOutput([this](const std::vector<uint8_t>& bytes) { sendToHost(bytes); });
	stopping = false;
	receiver = std::thread([this] { receive(); });
	return true;
}

void RawEthernetDevice::stop() {
	// Also ends the retry loop in sendToHost(), which could otherwise go on for as long as the
	// transmit queue stays full.
	stopping = true;
	if (receiver.joinable())
		receiver.join();
	if (socketFd >= 0) {
		simulated->setOutput(nullptr);
		::close(socketFd);
		socketFd = -1;
	}
}

void RawEthernetDevice::receive() {
	std::vector<uint8_t> buffer(65536);
	while (!stopping) {
		pollfd waiting{socketFd, POLLIN, 0};
		const int ready = ::poll(&waiting, 1, PollMs);
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready < 0 || (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
			lost = true;
			return;
		}
		// The timeout is there so that `stopping` is looked at every PollMs even on a silent link.
		if (ready == 0)
			continue;
		sockaddr_ll from{};
		socklen_t length = sizeof(from);
		const ssize_t size =
		    ::recvfrom(socketFd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
		if (size < 0) {
			if (errno == EINTR || errno == EAGAIN)
				continue;
			lost = true;
			return;
		}
		// The socket also sees what leaves through this interface; only
		// frames coming in are the host's.
		if (from.sll_pkttype != PACKET_OUTGOING)
			onFrame(buffer.data(), size_t(size));
	}
}

void RawEthernetDevice::onFrame(const uint8_t* frame, size_t size) {
	if (size < Header || big16(frame + 12) != FromHost)
		return;
	MAC destination;
	MAC source;
	std::copy_n(frame, 6, destination.begin());
	std::copy_n(frame + 6, 6, source.begin());
	if (destination != mac && destination != Everyone)
		return;
	{
		std::lock_guard lock(mutex);
		// Logged before the piece is joined, so pieces that are dropped below still show in
		// framesFromHost().
		fromHost.emplace_back(frame, frame + size);
		hostMac = source;
	}
	changed.notify_all();

	// The length field tells payload from padding: a 60-byte frame has 36 bytes after the header,
	// and with a length of 4 only 4 are used. A length larger than the frame is cut to what came.
	const size_t length = std::min<size_t>(little16(frame + 18), size - Header);
	const uint16_t number = little16(frame + 20);
	const bool first = frame[22] & 1;
	const bool last = frame[22] & 2;
	const uint8_t* payload = frame + Header;
	// Flag bit 0 marks the first piece and bit 1 the last, so 3 is a whole transfer in one frame.
	// A first piece throws away a transfer that was still unfinished.
	if (first) {
		joining = !last;
		joiningNumber = number;
		joined.assign(payload, payload + length);
	} else if (joining && number == joiningNumber) {
		joined.insert(joined.end(), payload, payload + length);
		joining = !last;
	} else {
		// A piece with another number, or with no transfer open, ends the joining; what follows is
		// ignored until the next first piece.
		joining = false;
		return;
	}
	if (!joining) {
		simulated->receiveFromHost(joined);
		joined.clear();
	}
}

void RawEthernetDevice::sendToHost(const std::vector<uint8_t>& bytes) {
	const auto to = host();
	if (!to)
		return;
	// Held for the whole transfer, so that the pieces of two outputs from different threads do not
	// mix on the wire.
	std::lock_guard lock(sendMutex);
	const uint16_t number = nextNumber++;
	size_t at = 0;
	// 3000 bytes go out as 1490, 1490 and 20 with flags 1, 0 and 2. Empty output still makes one
	// frame, with length 0 and flags 3.
	do {
		const size_t piece = std::min(MaxPiece, bytes.size() - at);
		const uint8_t flags = uint8_t((at == 0 ? 1 : 0) | (at + piece == bytes.size() ? 2 : 0));
		const uint8_t header[] = {uint8_t(ToHost >> 8), uint8_t(ToHost), 0xAA, 0xAA, 0x55, 0x55, uint8_t(piece),
		                          uint8_t(piece >> 8), uint8_t(number), uint8_t(number >> 8), flags, 0x01};
		std::vector<uint8_t> frame(Header + piece);
		std::copy(to->begin(), to->end(), frame.begin());
		std::copy(mac.begin(), mac.end(), frame.begin() + 6);
		std::copy(std::begin(header), std::end(header), frame.begin() + 12);
		std::copy_n(bytes.begin() + long(at), piece, frame.begin() + Header);
		sockaddr_ll address{};
		address.sll_family = AF_PACKET;
		address.sll_ifindex = interfaceIndex;
		address.sll_halen = 6;
		std::copy(to->begin(), to->end(), address.sll_addr);
		// A full transmit queue holds the device back, as on a real link.
		ssize_t sent;
		while ((sent = ::sendto(socketFd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&address),
		                        sizeof(address))) < 0 &&
		       (errno == ENOBUFS || errno == EAGAIN || errno == EINTR) && !stopping)
			std::this_thread::sleep_for(std::chrono::microseconds(100));
		// A frame refused for another reason, or given up on stop, is not counted, and the loop
		// goes on to the next piece.
		if (sent > 0)
			sentFrames++;
		at += piece;
	} while (at < bytes.size());
}

std::vector<std::vector<uint8_t>> RawEthernetDevice::framesFromHost() const {
	std::lock_guard lock(mutex);
	return fromHost;
}

bool RawEthernetDevice::waitForFramesFromHost(size_t count, std::chrono::milliseconds timeout) const {
	std::unique_lock lock(mutex);
	return changed.wait_for(lock, timeout, [&] { return fromHost.size() >= count; });
}

void RawEthernetDevice::clearFramesFromHost() {
	std::lock_guard lock(mutex);
	// The host's address stays, so the device can still send after the log is cleared.
	fromHost.clear();
}

std::optional<RawEthernetDevice::MAC> RawEthernetDevice::host() const {
	std::lock_guard lock(mutex);
	return hostMac;
}

} // namespace velnor::sim
