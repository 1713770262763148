/*
 * Walks a byte stream block by block, checks each block's framing and appends its decoded content
 * to a parsed_stream. Options go through a callback that picks out the codes of interest. A stream
 * that stops inside a block is reported through trailing, while a block that breaks the format
 * sets error and ends the walk, so a caller judging a finished stream has to look at both.
 */
#include "test/tapwell/pcapngblocks.h"

#include <cstring>

namespace pcapng_test {

namespace {

uint16_t u16(const uint8_t* p) {
	uint16_t v;
	std::memcpy(&v, p, 2);
	return v;
}

uint32_t u32(const uint8_t* p) {
	uint32_t v;
	std::memcpy(&v, p, 4);
	return v;
}

// Calls `take(code, value)` for each option in [begin, end); false when the
// options run past the end or lack their end marker.
template <typename Take>
bool options(const uint8_t* begin, const uint8_t* end, Take take) {
	while (begin + 4 <= end) {
		const uint16_t code = u16(begin);
		const uint16_t length = u16(begin + 2);
		if (code == 0)
			return true;
		// The length counts only the real bytes, while the next option starts on a four-byte
		// boundary: a 5-byte value is handed on as 5 bytes but skipped as 8.
		const size_t padded = (size_t(length) + 3) & ~size_t(3);
		if (begin + 4 + padded > end)
			return false;
		take(code, std::string(reinterpret_cast<const char*>(begin + 4), length));
		begin += 4 + padded;
	}
	return false;
}

} // namespace

parsed_stream parse(const std::vector<uint8_t>& bytes) {
	parsed_stream stream;
	size_t at = 0;
	while (at < bytes.size()) {
		if (bytes.size() - at < 12) {
			stream.trailing = bytes.size() - at;
			break;
		}
		const uint8_t* block = bytes.data() + at;
		const uint32_t type = u32(block);
		const uint32_t length = u32(block + 4);
		if (length < 12 || length % 4 != 0) {
			stream.error = "bad block length " + std::to_string(length) + " at " + std::to_string(at);
			return stream;
		}
		// Not an error, since a test may parse a stream that is still being written.
		if (bytes.size() - at < length) {
			stream.trailing = bytes.size() - at;
			break;
		}
		if (u32(block + length - 4) != length) {
			stream.error = "trailing length differs at " + std::to_string(at);
			return stream;
		}
		const uint8_t* end = block + length - 4;
		bool ok = true;
		if (type == 0x0A0D0D0A) {
			section_block section;
			ok = u32(block + 8) == 0x1A2B3C4D && options(block + 24, end, [&](uint16_t code, std::string value) {
				     if (code == 2)
					     section.hardware = value;
				     else if (code == 3)
					     section.os = value;
				     else if (code == 4)
					     section.application = value;
			     });
			// Stored before ok is checked, so a malformed block still leaves an entry here but
			// none in order.
			stream.sections.push_back(section);
		} else if (type == 1) {
			interface_block interface;
			interface.link_type = u16(block + 8);
			ok = options(block + 16, end, [&](uint16_t code, std::string value) {
				if (code == 2)
					interface.name = value;
				else if (code == 3)
					interface.description = value;
			});
			stream.interfaces.push_back(interface);
		} else if (type == 6) {
			packet_block packet;
			packet.interface_id = u32(block + 8);
			packet.timestamp = uint64_t(u32(block + 12)) << 32 | u32(block + 16);
			const uint32_t captured = u32(block + 20);
			packet.original_length = u32(block + 24);
			packet.block_length = length;
			// Equality leaves no room for packet options: 61 captured bytes need exactly 28 + 64 +
			// 4 = 96.
			ok = 28 + ((size_t(captured) + 3) & ~size_t(3)) + 4 == length;
			if (ok)
				packet.data.assign(block + 28, block + 28 + captured);
			stream.packets.push_back(packet);
		} else {
			ok = false;
		}
		if (!ok) {
			stream.error = "malformed block of type " + std::to_string(type) + " at " + std::to_string(at);
			return stream;
		}
		stream.order.push_back(type);
		at += length;
	}
	return stream;
}

} // namespace pcapng_test
