/*
 * Wraps outgoing bytes in frames with a 24-byte header and turns incoming frames back into a plain
 * byte stream. On the way down, inputDown fills a queue of packets through newSendPacket, and
 * outputDown serialises that queue and empties it. On the way up, inputUp parses and filters one
 * frame at a time, gathers the pieces of a split transfer in reassemblyBuffer and moves finished
 * bytes to received, which outputUp hands over whole.
 */
#include "velnor/communication/ethernetpacketizer.h"

#include "velnor/communication/macprefix.h"
#include "velnor/communication/message/bit.h"
#include "velnor/communication/message/littleendian.h"

#include <algorithm>
#include <span>
#include <utility>

namespace velnor {

namespace {

// The EtherType and the header word are sent in network order, unlike the
// rest of the header.
uint32_t ReadBigEndian(const uint8_t* bytes, size_t count) {
	// The result has room for four bytes, so count must not exceed 4. CA B2 gives 0xCA first, then
	// 0xCA00 | 0xB2 = 0xCAB2.
	uint32_t value = 0;
	for (size_t i = 0; i < count; i++)
		value = (value << 8) | bytes[i];
	return value;
}

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value, size_t count) {
	// The test comes before the decrement, so the unsigned index stops after 0 instead of
	// wrapping; a count of 2 shifts by 8, then by 0.
	for (size_t i = count; i-- > 0;)
		out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

EthernetPacketizer::MACAddress EthernetPacketizer::DefaultHostMAC() {
	return {MakerMACPrefix[0], MakerMACPrefix[1], MakerMACPrefix[2], 0xFF, 0xFF, 0xFF};
}

EthernetPacketizer::EthernetPacket::EthernetPacket(const std::vector<uint8_t>& bytes)
    : EthernetPacket(bytes.data(), bytes.size()) {}

EthernetPacketizer::EthernetPacket::EthernetPacket(const uint8_t* bytes, size_t size) {
	if (size < HeaderLength) {
		decodeFailed = true;
		return;
	}
	const std::span<const uint8_t> frame(bytes, size);
	std::copy_n(bytes, 6, destination.begin());
	std::copy_n(bytes + 6, 6, source.begin());
	etherType = static_cast<uint16_t>(ReadBigEndian(bytes + 12, 2));
	header = ReadBigEndian(bytes + 14, 4);
	// This is the length the sender claims. The bytes that arrived cap it below: a claim of 60
	// with 36 bytes after the header yields a payload of 36.
	payloadLength = littleendian::Read<uint16_t>(frame, 18);
	sequence = littleendian::Read<uint16_t>(frame, 20);
	isFirst = Bit(bytes[22], 0);
	isLast = Bit(bytes[22], 1);
	// Frames shorter than Ethernet's minimum arrive padded; the length field
	// tells the payload from the padding.
	payload.assign(bytes + HeaderLength, bytes + std::min<size_t>(size, HeaderLength + payloadLength));
}

std::vector<uint8_t> EthernetPacketizer::EthernetPacket::getBytestream() const {
	std::vector<uint8_t> bytes;
	bytes.reserve(HeaderLength + payload.size());
	bytes.insert(bytes.end(), destination.begin(), destination.end());
	bytes.insert(bytes.end(), source.begin(), source.end());
	AppendBigEndian(bytes, etherType, 2);
	AppendBigEndian(bytes, header, 4);
	littleendian::Append<uint16_t>(bytes, payloadLength != 0 ? payloadLength : static_cast<uint16_t>(payload.size()));
	littleendian::Append<uint16_t>(bytes, sequence);
	bytes.push_back(static_cast<uint8_t>((isFirst ? 0x01 : 0) | (isLast ? 0x02 : 0)));
	bytes.push_back(0x01);
	bytes.insert(bytes.end(), payload.begin(), payload.end());
	return bytes;
}

EthernetPacketizer::EthernetPacketizer(EventReporter report) : report(std::move(report)) {}

EthernetPacketizer::EthernetPacket& EthernetPacketizer::newSendPacket(bool first) {
	// Read before the new packet is appended, because afterwards back() would be that packet
	// itself.
	const uint16_t previousSequence = queued.empty() ? 0 : queued.back().sequence;
	// Growing the queue may move its packets, so the reference returned here holds only until the
	// next packet is added or outputDown clears the queue.
	EthernetPacket& packet = queued.emplace_back();
	packet.destination = remoteMac;
	packet.source = localMac;
	if (first) {
		packet.sequence = nextSequence++;
	} else {
		packet.isFirst = false;
		packet.sequence = previousSequence;
	}
	return packet;
}

void EthernetPacketizer::inputDown(std::vector<uint8_t> bytes, bool first) {
	// Joined bytes travel under the number and flags of the packet already queued. With 1000 bytes
	// waiting, 400 more join it, while 500 more would make 1500, over the limit of 1490, and open
	// a transfer instead.
	if (first && !queued.empty() && queued.back().payload.size() + bytes.size() <= MaxPacketLength) {
		auto& payload = queued.back().payload;
		payload.insert(payload.end(), bytes.begin(), bytes.end());
		return;
	}
	// The pieces of one write: the first opens a transfer under a new number,
	// each further one continues it, and only the final one is marked last.
	size_t at = 0;
	bool opening = first;
	// The body runs at least once, so an empty write that joins no packet still queues one empty
	// frame, marked first and last. A write of 3000 bytes becomes pieces of 1490, 1490 and 20.
	do {
		const size_t piece = std::min(MaxPacketLength, bytes.size() - at);
		EthernetPacket& packet = newSendPacket(opening);
		packet.payload.assign(bytes.begin() + at, bytes.begin() + at + piece);
		at += piece;
		packet.isLast = at == bytes.size();
		opening = false;
	} while (at < bytes.size());
}

std::vector<std::vector<uint8_t>> EthernetPacketizer::outputDown() {
	std::vector<std::vector<uint8_t>> frames;
	frames.reserve(queued.size());
	for (const auto& packet : queued)
		frames.push_back(packet.getBytestream());
	queued.clear();
	return frames;
}

bool EthernetPacketizer::accepts(const EthernetPacket& packet) const {
	if (packet.decodeFailed || packet.etherType != DeviceEtherType)
		return false;
	if (packet.destination != localMac && packet.destination != Broadcast)
		return false;
	return acceptAnySource || packet.source == remoteMac;
}

void EthernetPacketizer::endTransfer() {
	reassembling = false;
	reassemblyBuffer.clear();
}

// The result tells whether bytes are waiting, not whether this frame added some: an incomplete
// piece still returns true while earlier bytes are uncollected. A frame refused by accepts returns
// false even then.
bool EthernetPacketizer::inputUp(std::vector<uint8_t> frame) {
	EthernetPacket packet(frame);
	if (!accepts(packet))
		return false;

	// A transfer of one frame goes straight to received and leaves a reassembly in progress
	// untouched.
	if (packet.isFirst && packet.isLast) {
		received.insert(received.end(), packet.payload.begin(), packet.payload.end());
		return !received.empty();
	}
	// A new first piece replaces an unfinished transfer, whose bytes are lost.
	if (packet.isFirst) {
		reassembling = true;
		reassemblyNumber = packet.sequence;
		reassemblyBuffer = std::move(packet.payload);
		return !received.empty();
	}
	// A further piece with no open transfer, or with another number, cannot be placed, so whatever
	// was gathered is dropped too.
	if (!reassembling || packet.sequence != reassemblyNumber) {
		endTransfer();
		return !received.empty();
	}
	if (reassemblyBuffer.size() + packet.payload.size() > MaxTransferLength) {
		// The first piece that would begin a sound transfer starts afresh.
		endTransfer();
		report(APIEvent::Type::FailedToRead, APIEvent::Severity::Error);
		return !received.empty();
	}
	reassemblyBuffer.insert(reassemblyBuffer.end(), packet.payload.begin(), packet.payload.end());
	if (!packet.isLast)
		return !received.empty();
	received.insert(received.end(), reassemblyBuffer.begin(), reassemblyBuffer.end());
	// Must follow the copy into received, since it clears the buffer.
	endTransfer();
	return !received.empty();
}

std::vector<uint8_t> EthernetPacketizer::outputUp() {
	return std::exchange(received, {});
}

} // namespace velnor
