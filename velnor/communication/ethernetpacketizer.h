#pragma once

#include "velnor/api/event.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velnor {

// Carries the device byte protocol in raw Ethernet frames of the maker's own
// EtherTypes: 0xCAB1 from the host, 0xCAB2 from the device. Every frame is
//
//   [destination 6] [source 6] [EtherType u16 BE] [AA AA 55 55]
//   [payload length u16 LE] [packet number u16 LE] [flags] [0x01] [payload]
//
// with flags bit 0 on the first piece of a transfer and bit 1 on its last.
// Downward, the bytes the driver writes are cut into frames of at most
// MaxPacketLength payload bytes, all pieces of one write under one number;
// upward, received frames are filtered by EtherType and address and the
// pieces of a transfer joined again.
//
// The receive half (inputUp, outputUp) and the send half (inputDown,
// outputDown, newSendPacket) share no state: one thread may run each.
class EthernetPacketizer {
public:
	using MACAddress = std::array<uint8_t, 6>;

	static constexpr size_t MaxPacketLength = 1490;
	static constexpr size_t HeaderLength = 24;
	static constexpr uint16_t HostEtherType = 0xCAB1;
	static constexpr uint16_t DeviceEtherType = 0xCAB2;
	static constexpr uint32_t HeaderWord = 0xAAAA5555;
	// More than a device sends in one transfer (the host's receive ring is no
	// bigger), so a transfer that grows past it has lost its last piece; it
	// is dropped rather than grown without end.
	static constexpr size_t MaxTransferLength = 512 * 1024;
	static constexpr MACAddress Broadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
	// The maker's prefix followed by FF FF FF.
	static MACAddress DefaultHostMAC();

	struct EthernetPacket {
		EthernetPacket() = default;
		// Reads a received frame; fewer bytes than the header set decodeFailed
		// and leave every field at its default.
		explicit EthernetPacket(const std::vector<uint8_t>& bytes);
		EthernetPacket(const uint8_t* bytes, size_t size);

		std::vector<uint8_t> getBytestream() const;

		bool decodeFailed = false;
		MACAddress destination = Broadcast;
		MACAddress source = DefaultHostMAC();
		uint16_t etherType = HostEtherType;
		uint32_t header = HeaderWord;
		// 0 sends the payload's own length.
		uint16_t payloadLength = 0;
		uint16_t sequence = 0;
		bool isFirst = true;
		bool isLast = true;
		std::vector<uint8_t> payload;
	};

	explicit EthernetPacketizer(EventReporter report);

	// With `first`, bytes join the frame queued last while its payload stays
	// within MaxPacketLength; otherwise, and when they do not fit, they start
	// a transfer of their own.
	void inputDown(std::vector<uint8_t> bytes, bool first = true);
	std::vector<std::vector<uint8_t>> outputDown();
	EthernetPacket& newSendPacket(bool first);

	// True when reassembled bytes wait for outputUp.
	bool inputUp(std::vector<uint8_t> frame);
	std::vector<uint8_t> outputUp();

	MACAddress localMac = DefaultHostMAC();
	MACAddress remoteMac = Broadcast;
	bool acceptAnySource = false;

private:
	bool accepts(const EthernetPacket& packet) const;
	void endTransfer();

	// Receive half.
	bool reassembling = false;
	uint16_t reassemblyNumber = 0;
	std::vector<uint8_t> reassemblyBuffer;
	std::vector<uint8_t> received;

	// Send half.
	uint16_t nextSequence = 0;
	std::vector<EthernetPacket> queued;

	EventReporter report;
};

} // namespace velnor
