/*
 * Cuts the host's byte stream into frames and builds the packets a device sends back. The parser
 * keeps its bytes in buffer, with start marking the first one not yet consumed. feed appends new
 * bytes and works forward from start, and finishFrame copies out each complete frame and moves
 * start past it. When a frame is incomplete, start stays on its first byte, so the next feed reads
 * the same header again. The builders share no state with the parser, and buildDeviceFrame picks
 * one of them by NetID, payload size and requested form.
 */
#include "test/doubles/simframing.h"

namespace velnor::sim {

namespace {

uint16_t readU16(const std::vector<uint8_t>& bytes, size_t at) {
	return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

void appendU16(std::vector<uint8_t>& out, uint16_t value) {
	out.push_back(static_cast<uint8_t>(value & 0xFF));
	out.push_back(static_cast<uint8_t>(value >> 8));
}

} // namespace

uint8_t checksum8(const uint8_t* data, size_t size) {
	uint8_t sum = 0;
	for (size_t i = 0; i < size; i++)
		sum = static_cast<uint8_t>(sum + data[i]);
	// For the single byte 0xA1 this gives 0x5F. A sum of zero gives 0x100, which the cast brings
	// back to 0.
	return static_cast<uint8_t>(0x100 - sum);
}

uint8_t checksum8(const std::vector<uint8_t>& bytes) {
	return checksum8(bytes.data(), bytes.size());
}

void HostFrameParser::finishFrame(size_t length, std::vector<HostFrame>& out, HostFrame frame) {
	// The copy must come before start moves. The length is that of the packet without padding, so
	// an odd one, such as a 5-byte command, lets a pad byte follow.
	frame.wire.assign(buffer.begin() + static_cast<std::ptrdiff_t>(start),
	                  buffer.begin() + static_cast<std::ptrdiff_t>(start + length));
	out.push_back(std::move(frame));
	counters.frames++;
	start += length;
	padMayFollow = (length % 2) == 1;
}

std::vector<HostFrame> HostFrameParser::feed(const uint8_t* data, size_t size) {
	buffer.insert(buffer.end(), data, data + size);
	std::vector<HostFrame> frames;

	while (start < buffer.size()) {
		const size_t available = buffer.size() - start;
		const uint8_t first = buffer[start];
		if (first != SyncByte) {
			const auto unframed = unframedLengths.find(first);
			// After an odd-length packet the pad byte wins, even if 0x41 is also registered as an
			// unframed lead byte.
			if (!(padMayFollow && first == PadByte) && unframed != unframedLengths.end()) {
				if (available < unframed->second)
					break;
				HostFrame frame;
				frame.form = HostFrame::Form::Unframed;
				frame.body.assign(buffer.begin() + static_cast<std::ptrdiff_t>(start),
				                  buffer.begin() + static_cast<std::ptrdiff_t>(start + unframed->second));
				finishFrame(unframed->second, frames, std::move(frame));
				// Unframed runs are never padded.
				padMayFollow = false;
				continue;
			}
			// A pad byte is expected only straight after an odd-length packet;
			// anything else before a sync byte is stray.
			if (padMayFollow && first == PadByte)
				counters.padBytes++;
			else
				counters.strayBytes++;
			// Only one pad may follow a packet, so a second 0x41 counts as stray.
			padMayFollow = false;
			start++;
			continue;
		}
		padMayFollow = false;
		if (available < 2)
			break;
		const uint8_t header = buffer[start + 1];
		const uint8_t lengthNibble = header >> 4;
		const uint8_t netNibble = header & 0x0F;

		if (lengthNibble != 0) {
			// Sync byte, header, body and checksum: header 0x1B has length nibble 1, so the packet
			// takes 4 bytes.
			const size_t length = 2 + lengthNibble + 1;
			if (available < length)
				break;
			// Points into buffer, which is not resized inside this loop, so it stays valid until
			// the body is copied.
			const uint8_t* packet = buffer.data() + start + 1; // header byte and body
			const uint8_t expected = checksum8(packet, 1 + lengthNibble);
			if (verifyChecksum && buffer[start + length - 1] != expected) {
				counters.checksumErrors++;
				// The bytes behind the dropped sync byte are scanned again, because a good packet
				// may start among them.
				dropSyncByte();
				continue;
			}
			HostFrame frame;
			frame.form = HostFrame::Form::Short;
			frame.netId = netNibble;
			frame.body.assign(packet + 1, packet + 1 + lengthNibble);
			finishFrame(length, frames, std::move(frame));
			continue;
		}

		if (netNibble != 0x0B && netNibble != 0x0C) {
			counters.unknownHeaders++;
			dropSyncByte();
			continue;
		}
		if (available < 4)
			break;
		const bool commandForm = netNibble == 0x0B;
		// The host's length field is one more than the bytes from the sync
		// byte to the end of the payload.
		const size_t lengthField = readU16(buffer, start + 2);
		// The smallest command packet has 5 bytes up to its command byte, and the smallest network
		// packet has 6 up to its NetID. Adding one gives 6 and 7. This also keeps the body ranges
		// below from running backwards.
		const size_t minimum = commandForm ? 6 : 7;
		if (lengthField < minimum) {
			counters.lengthErrors++;
			dropSyncByte();
			continue;
		}
		const size_t length = lengthField - 1;
		if (available < length)
			break;
		HostFrame frame;
		if (commandForm) {
			frame.form = HostFrame::Form::CommandLong;
			frame.netId = 11;
			frame.body.assign(buffer.begin() + static_cast<std::ptrdiff_t>(start + 4),
			                  buffer.begin() + static_cast<std::ptrdiff_t>(start + length));
		} else {
			frame.form = HostFrame::Form::NetworkLong;
			frame.netId = readU16(buffer, start + 4);
			frame.body.assign(buffer.begin() + static_cast<std::ptrdiff_t>(start + 6),
			                  buffer.begin() + static_cast<std::ptrdiff_t>(start + length));
		}
		finishFrame(length, frames, std::move(frame));
	}

	// Keep the buffer small: drop what has been consumed once it dominates.
	if (start > 4096 && start * 2 > buffer.size()) {
		// Erasing moves the unread tail to the front. The condition makes that tail shorter than
		// the part dropped, so the copying stays small against the bytes already consumed.
		buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
		start = 0;
	} else if (start == buffer.size()) {
		buffer.clear();
		start = 0;
	}
	return frames;
}

std::vector<uint8_t> buildShortFrame(uint8_t netIdNibble, const std::vector<uint8_t>& payload) {
	// Length nibble 10 with NetID nibble 10 reads as the disk-data header.
	if (payload.empty() || payload.size() > 15 || netIdNibble > 15 || (payload.size() == 10 && netIdNibble == 10))
		return {};
	std::vector<uint8_t> out;
	out.reserve(payload.size() + 3);
	out.push_back(SyncByte);
	// The limits above keep both values within 4 bits. One byte on NetID 11 gives 0x1B.
	out.push_back(static_cast<uint8_t>((payload.size() << 4) | netIdNibble));
	out.insert(out.end(), payload.begin(), payload.end());
	out.push_back(checksum8(payload)); // the receive checksum leaves the header byte out
	return out;
}

std::vector<uint8_t> buildLongFrame(uint16_t netId, const std::vector<uint8_t>& payload) {
	if (payload.size() > MaxLongPayload)
		return {};
	std::vector<uint8_t> out;
	out.reserve(payload.size() + 6);
	out.push_back(SyncByte);
	out.push_back(0x00);
	// Unlike the host's length field, this one is the exact packet size: 6 for an empty payload.
	appendU16(out, static_cast<uint16_t>(payload.size() + 6));
	appendU16(out, netId);
	out.insert(out.end(), payload.begin(), payload.end());
	return out;
}

std::vector<uint8_t> buildDiskDataFrame(const std::vector<uint8_t>& payload) {
	if (payload.size() > 0xFFFF)
		return {};
	std::vector<uint8_t> out;
	out.reserve(payload.size() + 8);
	out.insert(out.end(), {SyncByte, 0xAA, 0xAA, 0x55, 0x55});
	appendU16(out, static_cast<uint16_t>(payload.size()));
	out.insert(out.end(), payload.begin(), payload.end());
	// Sync byte, marker and length make 7 bytes, so an even payload needs one more byte for an
	// even total: 7 + 2 + 1 = 10. The length field leaves the pad out.
	if (payload.size() % 2 == 0)
		out.push_back(0x00);
	return out;
}

std::vector<uint8_t> buildDeviceFrame(uint16_t netId, const std::vector<uint8_t>& payload, ReplyForm form) {
	// Comes first so that NetID 10 gets the disk data form even under LongOnly, and never reaches
	// the short form.
	if (netId == DiskDataNetId)
		return buildDiskDataFrame(payload);
	// On NetID 11, 15 bytes still go short and 16 go long. An empty payload also goes long, since
	// a zero length nibble marks the long form.
	if (form == ReplyForm::Auto && netId <= 15 && !payload.empty() && payload.size() <= 15)
		return buildShortFrame(static_cast<uint8_t>(netId), payload);
	return buildLongFrame(netId, payload);
}

} // namespace velnor::sim
