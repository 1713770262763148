#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/network.h"
#include "velnor/communication/packet.h"
#include "velnor/communication/ringbuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

// Cuts the device's receive byte stream into packets and wraps packets for
// sending. Every packet begins with the sync byte 0xAA; the receive side knows
// a short form (length nibble 1..15, checksum), a long form (length nibble 0,
// u16 total length and u16 NetID) and a disk-data form (AA AA AA 55 55, u16
// payload length). One thread at a time.
class Packetizer {
public:
	explicit Packetizer(const EventReporter& report);

	// Takes the complete packets out of the bytes the ring held when the call
	// began (what arrives meanwhile waits for the next call), at most
	// `mostPackets` of them; an incomplete one stays there and is resumed on
	// the next call. True when it framed packets.
	bool input(RingBuffer& bytes, size_t mostPackets = SIZE_MAX);
	// The last call of input() stopped at its `mostPackets`, so the ring may
	// still hold complete packets.
	bool stoppedAtMost() const { return reachedMost; }
	// The packets the last call of input() framed, until the next call. A
	// packet that nobody else holds by then is refilled with a later one.
	const std::vector<std::shared_ptr<Packet>>& output() const;

	// Turns header and payload into the bytes to send, in place.
	std::vector<uint8_t>& packetWrap(std::vector<uint8_t>& bytes, bool shortFormat) const;

	// The negated 8-bit sum: the bytes and their checksum add up to 0.
	static uint8_t KovChecksum(const std::vector<uint8_t>& data);

	// Received short packets are not checked, sent ones carry 0.
	bool skipChecksum = false;
	// A sent packet of odd length gets one 0x41 appended.
	bool padToEven = true;

private:
	enum class ReadState {
		SeekSync = 0,
		ReadShortHeader = 1,
		ReadLongHeader = 2,
		ReadDiskDataHeader = 3,
		ReadPayload = 4,
	};

	// Drops the sync byte of the packet under way and looks for the next one.
	void resynchronise(RingBuffer& bytes);
	// One step of the parser; false when it needs bytes that are not there
	// yet. A hole among the bytes held ends the packet under way at once,
	// without waiting for the rest of it.
	bool step(RingBuffer& bytes);
	bool readPayload(RingBuffer& bytes, size_t held);
	// At a sync byte: when a whole long header is there, takes it in one go
	// and goes on to the payload. False when the parser must go step by step.
	bool takeWholeLongHeader(RingBuffer& bytes, size_t held);
	// The long header is read: the payload comes next, or a length outside
	// the protocol's range drops the sync byte.
	void startLongPacket(RingBuffer& bytes, uint16_t totalLength, uint16_t netid);
	// Keeps for refilling the packets of the last call that nobody else holds.
	void reclaimProcessed();
	std::shared_ptr<Packet> freshPacket();
	// Bytes of this call's share that are still in the ring.
	size_t available(const RingBuffer& bytes) const;

	ReadState state = ReadState::SeekSync;
	size_t currentIndex = 0;
	size_t packetLength = 0;
	size_t headerSize = 0;
	bool checksum = false;
	bool gotGoodPackets = false;
	Network currentNetwork{Network::NetID::INVALID, false};
	// The payload under way; it trades buffers with the packet it fills, so
	// that a buffer a decoder left behind is used again.
	std::vector<uint8_t> currentData;
	std::vector<std::shared_ptr<Packet>> processedPackets;
	// A packet per frame from the heap would cost as much as the rest of
	// the framing; a packet comes back once every other holder let go.
	std::vector<std::shared_ptr<Packet>> sparePackets;
	EventReporter report;

	// The pad byte after a NetID 10 packet may arrive after the packet itself.
	bool padPending = false;
	// Where the ring's front stood when this parser last let go of it; a
	// different front means someone else consumed bytes (the transport
	// emptied the buffers) and the packet under way is gone with them.
	uint64_t expectedFront = 0;
	// The producer's position when this call of input began.
	uint64_t inputEnd = 0;
	bool reachedMost = false;
};

} // namespace velnor
