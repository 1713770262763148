// Feeds arbitrary frames to the raw-Ethernet carrier's receive half, and
// sends arbitrary writes through its send half and back.
//
// Input: byte 0 holds the options (bit 0: accept any source, bit 1: a
// round trip instead of received frames); the rest is, for received frames,
// a run of [u16 length LE][frame bytes], and for a round trip, a run of
// [u16 length LE][written bytes]. Received frames never deliver more bytes
// than their payloads held; a round trip delivers exactly what was written.

#include "fuzz/fuzzcheck.h"
#include "velnor/communication/ethernetpacketizer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using velnor::EthernetPacketizer;

constexpr EthernetPacketizer::MACAddress HostMAC{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr EthernetPacketizer::MACAddress DeviceMAC{0x02, 0x00, 0x00, 0x12, 0x34, 0x56};

std::vector<std::vector<uint8_t>> Pieces(const uint8_t* data, size_t size) {
	std::vector<std::vector<uint8_t>> pieces;
	size_t at = 0;
	while (at + 2 <= size) {
		const size_t length = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
		pieces.emplace_back(data + at + 2, data + at + 2 + length);
		at += 2 + length;
	}
	return pieces;
}

EthernetPacketizer MakeCarrier(bool anySource) {
	EthernetPacketizer carrier([](velnor::APIEvent::Type, velnor::APIEvent::Severity) {});
	carrier.localMac = HostMAC;
	carrier.remoteMac = DeviceMAC;
	carrier.acceptAnySource = anySource;
	return carrier;
}

void ReceiveFrames(const std::vector<std::vector<uint8_t>>& frames, bool anySource) {
	EthernetPacketizer carrier = MakeCarrier(anySource);
	size_t payloads = 0;
	size_t delivered = 0;
	for (const auto& frame : frames) {
		if (frame.size() > EthernetPacketizer::HeaderLength)
			payloads += frame.size() - EthernetPacketizer::HeaderLength;
		const bool ready = carrier.inputUp(frame);
		const auto bytes = carrier.outputUp();
		fuzz::Check(ready == !bytes.empty());
		delivered += bytes.size();
		fuzz::Check(delivered <= payloads);
	}
}

void RoundTrip(const std::vector<std::vector<uint8_t>>& writes) {
	EthernetPacketizer host = MakeCarrier(false);
	EthernetPacketizer device = MakeCarrier(false);
	device.localMac = HostMAC;
	std::vector<uint8_t> written;
	for (const auto& bytes : writes) {
		written.insert(written.end(), bytes.begin(), bytes.end());
		host.inputDown(bytes);
	}
	std::vector<uint8_t> received;
	for (auto frame : host.outputDown()) {
		fuzz::Check(frame.size() <= EthernetPacketizer::HeaderLength + EthernetPacketizer::MaxPacketLength);
		frame[13] = 0xB2;
		std::copy(HostMAC.begin(), HostMAC.end(), frame.begin());
		std::copy(DeviceMAC.begin(), DeviceMAC.end(), frame.begin() + 6);
		device.inputUp(frame);
		const auto bytes = device.outputUp();
		received.insert(received.end(), bytes.begin(), bytes.end());
	}
	fuzz::Check(received == written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	if (size < 1)
		return 0;
	const auto pieces = Pieces(data + 1, size - 1);
	if (data[0] & 2)
		RoundTrip(pieces);
	else
		ReceiveFrames(pieces, data[0] & 1);
	return 0;
}
