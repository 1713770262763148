#include "velnor/communication/packetizer.h"

#include "velnor/api/eventmanager.h"

#include <algorithm>
#include <numeric>

namespace velnor {

namespace {

constexpr uint8_t SyncByte = 0xAA;
constexpr uint8_t PadByte = 0x41;
constexpr size_t ShortHeaderSize = 2;
constexpr size_t LongHeaderSize = 6;
constexpr size_t DiskDataHeaderSize = 7;
constexpr size_t LongestLongPacket = 4000;
// Enough for the packets of a full ring of bus records at the rates the
// transports reach; a larger batch allocates the rest.
constexpr size_t MostSparePackets = 4096;

uint16_t U16At(const RingBuffer& bytes, size_t index) {
	return uint16_t(bytes[index] | (bytes[index + 1] << 8));
}

// Packets name their network by NetID alone; no VNET reading applies.
Network NetworkOf(uint16_t netid) {
	return Network(Network::NetID(netid), false);
}

} // namespace

Packetizer::Packetizer(const EventReporter& report) : report(report) {}

uint8_t Packetizer::KovChecksum(const std::vector<uint8_t>& data) {
	return uint8_t(-std::accumulate(data.begin(), data.end(), 0u));
}

std::vector<uint8_t>& Packetizer::packetWrap(std::vector<uint8_t>& bytes, bool shortFormat) const {
	if (shortFormat)
		bytes.push_back(skipChecksum ? 0 : KovChecksum(bytes));
	bytes.insert(bytes.begin(), SyncByte);
	if (padToEven && bytes.size() % 2 == 1)
		bytes.push_back(PadByte);
	return bytes;
}

const std::vector<std::shared_ptr<Packet>>& Packetizer::output() const {
	return processedPackets;
}

void Packetizer::reclaimProcessed() {
	// Only this parser can make a new holder of a packet that it alone
	// holds, so a count of one stays one.
	for (auto& packet : processedPackets) {
		if (packet.use_count() == 1 && sparePackets.size() < MostSparePackets)
			sparePackets.push_back(std::move(packet));
	}
	processedPackets.clear();
}

std::shared_ptr<Packet> Packetizer::freshPacket() {
	if (sparePackets.empty())
		return std::make_shared<Packet>();
	std::shared_ptr<Packet> packet = std::move(sparePackets.back());
	sparePackets.pop_back();
	return packet;
}

void Packetizer::resynchronise(RingBuffer& bytes) {
	bytes.pop_front();
	state = ReadState::SeekSync;
	currentIndex = 0;
}

bool Packetizer::input(RingBuffer& bytes, size_t mostPackets) {
	reclaimProcessed();
	if (bytes.consumed() != expectedFront) {
		state = ReadState::SeekSync;
		currentIndex = 0;
		padPending = false;
	}
	// A transport that keeps refilling the ring as room frees would otherwise
	// keep one call going for as long as a burst lasts: nothing framed would
	// be dispatched meanwhile, and the packets would pile up without bound.
	inputEnd = bytes.consumed() + bytes.size();
	while (processedPackets.size() < mostPackets && step(bytes)) {
	}
	reachedMost = processedPackets.size() >= mostPackets;
	expectedFront = bytes.consumed();
	return !processedPackets.empty();
}

size_t Packetizer::available(const RingBuffer& bytes) const {
	const uint64_t front = bytes.consumed();
	if (front >= inputEnd)
		return 0;
	return size_t(std::min<uint64_t>(inputEnd - front, bytes.size()));
}

bool Packetizer::step(RingBuffer& bytes) {
	const size_t held = available(bytes);
	switch (state) {
		case ReadState::SeekSync:
			if (held == 0)
				return false;
			if (padPending) {
				padPending = false;
				// A hole right here means the pad byte was lost with it; the
				// byte after the hole belongs to what follows.
				if (!bytes.holeAtFront())
					bytes.pop_front();
				return true;
			}
			if (bytes[0] != SyncByte) {
				bytes.pop_front();
				return true;
			}
			if (takeWholeLongHeader(bytes, held))
				return true;
			currentIndex = 1;
			state = ReadState::ReadShortHeader;
			return true;

		case ReadState::ReadShortHeader: {
			if (bytes.holeWithin(std::min(held, ShortHeaderSize))) {
				resynchronise(bytes);
				return true;
			}
			if (held < ShortHeaderSize)
				return false;
			const uint8_t header = bytes[1];
			const uint8_t netidNibble = header & 0x0F;
			packetLength = header >> 4;
			// A long header names the network itself; making one from the
			// nibble first would be work thrown away, on every bus record.
			if (packetLength == 0) {
				state = ReadState::ReadLongHeader;
			} else if (packetLength == 0xA && netidNibble == 0xA) {
				currentNetwork = NetworkOf(netidNibble);
				state = ReadState::ReadDiskDataHeader;
			} else {
				currentNetwork = NetworkOf(netidNibble);
				packetLength += ShortHeaderSize;
				checksum = true;
				headerSize = ShortHeaderSize;
				currentIndex = ShortHeaderSize;
				state = ReadState::ReadPayload;
			}
			return true;
		}

		case ReadState::ReadLongHeader:
			if (bytes.holeWithin(std::min(held, LongHeaderSize))) {
				resynchronise(bytes);
				return true;
			}
			if (held < LongHeaderSize)
				return false;
			startLongPacket(bytes, U16At(bytes, 2), U16At(bytes, 4));
			return true;

		case ReadState::ReadDiskDataHeader: {
			if (bytes.holeWithin(std::min(held, DiskDataHeaderSize))) {
				resynchronise(bytes);
				return true;
			}
			// Each marker byte is judged as soon as it is there.
			const bool markerBroken =
			    (held > 2 && bytes[2] != 0xAA) || (held > 3 && bytes[3] != 0x55) || (held > 4 && bytes[4] != 0x55);
			if (markerBroken) {
				resynchronise(bytes);
				return true;
			}
			if (held < DiskDataHeaderSize)
				return false;
			packetLength = U16At(bytes, 5) + DiskDataHeaderSize;
			checksum = false;
			headerSize = DiskDataHeaderSize;
			currentIndex = DiskDataHeaderSize;
			state = ReadState::ReadPayload;
			return true;
		}

		case ReadState::ReadPayload:
			return readPayload(bytes, held);
	}
	return false;
}

bool Packetizer::takeWholeLongHeader(RingBuffer& bytes, size_t held) {
	// Bus records come in long packets, nearly always with the whole header
	// there at once: taking it here saves two turns of the parser.
	if (held < LongHeaderSize || (bytes[1] >> 4) != 0 || bytes.holeWithin(LongHeaderSize))
		return false;
	startLongPacket(bytes, U16At(bytes, 2), U16At(bytes, 4));
	return true;
}

void Packetizer::startLongPacket(RingBuffer& bytes, uint16_t totalLength, uint16_t netid) {
	packetLength = totalLength;
	currentNetwork = NetworkOf(netid);
	if (packetLength < LongHeaderSize || packetLength > LongestLongPacket) {
		resynchronise(bytes);
		EventManager::GetInstance().add(APIEvent::Type::FailedToRead, APIEvent::Severity::Error);
		return;
	}
	checksum = false;
	headerSize = LongHeaderSize;
	currentIndex = LongHeaderSize;
	state = ReadState::ReadPayload;
}

bool Packetizer::readPayload(RingBuffer& bytes, size_t held) {
	const size_t needed = packetLength + (checksum ? 1 : 0);
	if (bytes.holeWithin(std::min(held, needed))) {
		resynchronise(bytes);
		return true;
	}
	if (held < needed)
		return false;
	currentData.resize(packetLength - headerSize);
	// An empty payload (a long packet of total length 6) has nothing to copy.
	// The copy fails only when someone else consumed the ring since its
	// bytes were counted; the buffer then still holds an older packet's
	// bytes, which must never go out as this one's.
	if (!currentData.empty() && !bytes.read(currentData.data(), currentIndex, currentData.size())) {
		report(APIEvent::Type::FailedToRead, APIEvent::Severity::Error);
		state = ReadState::SeekSync;
		currentIndex = 0;
		return true;
	}
	currentIndex = packetLength;

	const bool good = skipChecksum || !checksum || bytes[packetLength] == KovChecksum(currentData);
	if (good) {
		gotGoodPackets = true;
		const bool padded = currentNetwork.getNetID() == Network::NetID::DISK_DATA && currentData.size() % 2 == 0;
		std::shared_ptr<Packet> packet = freshPacket();
		packet->network = currentNetwork;
		packet->data.swap(currentData);
		processedPackets.push_back(std::move(packet));
		// A short packet's checksum stays in front; SeekSync drops it.
		bytes.pop(packetLength);
		padPending = padded;
	} else {
		if (gotGoodPackets)
			report(APIEvent::Type::PacketChecksumError, APIEvent::Severity::Error);
		bytes.pop_front();
	}
	state = ReadState::SeekSync;
	currentIndex = 0;
	return true;
}

} // namespace velnor
