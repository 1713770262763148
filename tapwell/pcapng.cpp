#include "tapwell/pcapng.h"

#include <cstring>
#include <initializer_list>
#include <limits>
#include <spdlog/fmt/bin_to_hex.h>
#include <spdlog/spdlog.h>

namespace pcapng {

namespace {

constexpr uint32_t sectionHeaderType = 0x0A0D0D0A;
constexpr uint32_t byteOrderMagic = 0x1A2B3C4D;
constexpr uint32_t interfaceDescriptionType = 1;
constexpr uint32_t enhancedPacketType = 6;

constexpr uint16_t optEndOfOpt = 0;
constexpr uint16_t optShbHardware = 2;
constexpr uint16_t optShbOs = 3;
constexpr uint16_t optShbUserAppl = 4;
constexpr uint16_t optIfName = 2;
constexpr uint16_t optIfDescription = 3;
constexpr uint16_t optIfTsresol = 9;

constexpr uint32_t snapLength = 0xFFFF;
constexpr uint8_t nanosecondResolution = 9;
// The SocketCAN flag of a CAN FD frame in the packet's flags byte.
constexpr uint8_t canFdFlag = 0x04;

constexpr size_t maxOptionLength = std::numeric_limits<uint16_t>::max();

// Block type, two lengths, interface id, timestamp and the two packet lengths.
constexpr size_t epbOverhead = 32;
// The largest packet data whose padded block length still fits the 32-bit
// length fields; checking against it also keeps the length sums below from
// wrapping for absurd caller lengths.
constexpr size_t maxCapturedLength = (std::numeric_limits<uint32_t>::max() - epbOverhead) & ~size_t{3};

constexpr size_t padded(size_t n) {
	return (n + 3) & ~size_t{3};
}

// Appends fields at a moving position in the caller's buffer.
class Cursor {
public:
	explicit Cursor(uint8_t* start) : pos(start) {}

	void u8(uint8_t value) { *pos++ = value; }
	void u16(uint16_t value) { raw(&value, sizeof(value)); }
	void u32(uint32_t value) { raw(&value, sizeof(value)); }
	void u64(uint64_t value) { raw(&value, sizeof(value)); }
	void bigEndian32(uint32_t value) {
		u8(uint8_t(value >> 24));
		u8(uint8_t(value >> 16));
		u8(uint8_t(value >> 8));
		u8(uint8_t(value));
	}
	void bytes(const void* src, size_t n) {
		// An empty payload may come with a null pointer, which memcpy must not see.
		if (n != 0)
			raw(src, n);
	}
	void zeros(size_t n) {
		std::memset(pos, 0, n);
		pos += n;
	}
	void option(uint16_t code, std::string_view text) {
		u16(code);
		u16(uint16_t(text.size()));
		bytes(text.data(), text.size());
		zeros(padded(text.size()) - text.size());
	}

private:
	void raw(const void* src, size_t n) {
		std::memcpy(pos, src, n);
		pos += n;
	}

	uint8_t* pos;
};

// False, logged, when a text is too long for its option's 16-bit length field.
bool optionsFit(std::string_view block, std::initializer_list<std::string_view> texts) {
	for (std::string_view text : texts) {
		if (text.size() > maxOptionLength) {
			spdlog::error("unable to generate {}, option text of length {} does not fit its 16-bit length field", block,
			              text.size());
			return false;
		}
	}
	return true;
}

constexpr size_t epbLength(size_t captured) {
	return epbOverhead + padded(captured);
}

// The captured and total length of an enhanced packet block whose packet data
// is a bus header of `headerLength` bytes and `length` bytes of `what`; false,
// logged, when the block would not fit its length fields or the caller's
// buffer of `size` bytes.
bool sizeEpb(std::string_view kind, std::string_view what, size_t headerLength, size_t length, size_t size,
             size_t& captured, size_t& total) {
	if (length > maxCapturedLength - headerLength) {
		spdlog::error("Failed to generate {} epb, {} of {} bytes is too long for a block", kind, what, length);
		return false;
	}
	captured = length + headerLength;
	total = epbLength(captured);
	if (total > size) {
		spdlog::error("Failed to generate {} epb of length {}, buffer is too small", kind, total);
		return false;
	}
	return true;
}

// Everything an enhanced packet block holds before its packet data.
Cursor beginEpb(uint8_t* buf, size_t length, uint32_t interfaceId, uint64_t timestamp, size_t captured) {
	Cursor out(buf);
	out.u32(enhancedPacketType);
	out.u32(uint32_t(length));
	out.u32(interfaceId);
	out.u32(uint32_t(timestamp >> 32));
	out.u32(uint32_t(timestamp));
	out.u32(uint32_t(captured));
	out.u32(uint32_t(captured));
	return out;
}

// The padding is cleared so that no bytes of an earlier block in the same
// buffer reach the capture file.
void endEpb(Cursor& out, size_t length, size_t captured) {
	out.zeros(padded(captured) - captured);
	out.u32(uint32_t(length));
}

} // namespace

bool generate_shb(std::string_view hardware, std::string_view os, std::string_view userappl, uint8_t* buf,
                  size_t& size) {
	if (!optionsFit("shb", {hardware, os, userappl}))
		return false;
	const size_t length = 44 + padded(hardware.size()) + padded(os.size()) + padded(userappl.size());
	if (length > size) {
		spdlog::error("unable to generate shb of length {}, input buffer too small", length);
		return false;
	}

	Cursor out(buf);
	out.u32(sectionHeaderType);
	out.u32(uint32_t(length));
	out.u32(byteOrderMagic);
	out.u16(1);                     // major version
	out.u16(0);                     // minor version
	out.u64(uint64_t(int64_t{-1})); // section length not given
	out.option(optShbHardware, hardware);
	out.option(optShbOs, os);
	out.option(optShbUserAppl, userappl);
	out.u16(optEndOfOpt);
	out.u16(0);
	out.u32(uint32_t(length));

	spdlog::trace("created SHB {}", spdlog::to_hex(buf, buf + length, 32));
	size = length;
	return true;
}

bool generate_idb(uint16_t linkType, std::string_view name, std::string_view second, uint8_t* buf, size_t& size) {
	if (!optionsFit("idb", {name, second}))
		return false;
	const size_t length = 40 + padded(name.size()) + padded(second.size());
	if (length > size) {
		spdlog::error("unable to generate idb of length {}, input buffer too small", length);
		return false;
	}

	Cursor out(buf);
	out.u32(interfaceDescriptionType);
	out.u32(uint32_t(length));
	out.u16(linkType);
	out.u16(0); // reserved
	out.u32(snapLength);
	out.option(optIfName, name);
	out.option(optIfDescription, second);
	out.u16(optIfTsresol);
	out.u16(1);
	out.u8(nanosecondResolution);
	out.zeros(3);
	out.u16(optEndOfOpt);
	out.u16(0);
	out.u32(uint32_t(length));

	spdlog::trace("created IDB {}", spdlog::to_hex(buf, buf + length, 32));
	size = length;
	return true;
}

bool generate_epb_ethernet(uint32_t interfaceId, uint64_t timestamp, const uint8_t* data, size_t length, uint8_t* buf,
                           size_t& size) {
	size_t captured = 0;
	size_t total = 0;
	if (!sizeEpb("Ethernet", "frame", 0, length, size, captured, total))
		return false;

	Cursor out = beginEpb(buf, total, interfaceId, timestamp, captured);
	out.bytes(data, length);
	endEpb(out, total, captured);

	// Made at the frame rate: the hex dump is built only for a reader of the trace.
	if (spdlog::should_log(spdlog::level::trace))
		spdlog::trace("ethernet packet: {}", spdlog::to_hex(buf, buf + total, 32));
	size = total;
	return true;
}

bool generate_epb_can(uint32_t interfaceId, uint64_t timestamp, uint32_t canId, uint8_t flags, uint8_t dlc,
                      const uint8_t* data, size_t length, uint8_t* buf, size_t& size) {
	constexpr size_t headerLength = 8;
	size_t captured = 0;
	size_t total = 0;
	if (!sizeEpb("CAN", "payload", headerLength, length, size, captured, total))
		return false;

	Cursor out = beginEpb(buf, total, interfaceId, timestamp, captured);
	out.bigEndian32(canId);
	out.u8(uint8_t(length));
	out.u8(flags);
	out.u8(0); // reserved
	// A CAN FD frame's last header byte is reserved too: readers take a
	// frame whose byte 7 is not zero for a classic one, where that byte
	// carries the length code beyond 8.
	out.u8((flags & canFdFlag) != 0 ? 0 : dlc);
	out.bytes(data, length);
	endEpb(out, total, captured);

	if (spdlog::should_log(spdlog::level::trace))
		spdlog::trace("can packet {}", spdlog::to_hex(buf, buf + total, 32));
	size = total;
	return true;
}

bool generate_epb_lin(uint32_t interfaceId, uint64_t timestamp, const uint8_t* data, size_t length, uint8_t protectedId,
                      uint8_t checksum, uint8_t errors, uint8_t checksumType, uint8_t* buf, size_t& size) {
	constexpr size_t headerLength = 8;
	constexpr uint8_t formatRevision = 1;
	size_t captured = 0;
	size_t total = 0;
	if (!sizeEpb("LIN", "payload", headerLength, length, size, captured, total))
		return false;

	// The payload length has only four bits and the checksum type two; values
	// that do not fit are written as 0 rather than spilling into the other half.
	const uint8_t lengthNibble = length <= 15 ? uint8_t(length) : 0;
	const uint8_t checksumNibble = checksumType < 4 ? checksumType : 0;

	Cursor out = beginEpb(buf, total, interfaceId, timestamp, captured);
	out.u8(formatRevision);
	out.zeros(3);
	out.u8(uint8_t(lengthNibble << 4 | checksumNibble));
	out.u8(protectedId);
	out.u8(checksum);
	out.u8(errors);
	out.bytes(data, length);
	endEpb(out, total, captured);

	if (spdlog::should_log(spdlog::level::trace))
		spdlog::trace("lin packet {}", spdlog::to_hex(buf, buf + total, 32));
	size = total;
	return true;
}

bool generate_epb_flexray_data(uint32_t interfaceId, uint64_t timestamp, const uint8_t* data, size_t length,
                               bool channelB, const FlexRayHeader& header, uint8_t errors, uint8_t* buf, size_t& size) {
	constexpr size_t headerLength = 7;
	constexpr uint8_t frameType = 0x01;
	constexpr uint8_t channelBBit = 0x80;
	size_t captured = 0;
	size_t total = 0;
	if (!sizeEpb("FlexRay data", "payload", headerLength, length, size, captured, total))
		return false;

	Cursor out = beginEpb(buf, total, interfaceId, timestamp, captured);
	out.u8(channelB ? frameType | channelBBit : frameType);
	out.u8(errors);
	out.u8(uint8_t((header.payloadPreamble ? 0x40 : 0) | (header.nullFrameIndicator ? 0x20 : 0) |
	               (header.syncFrame ? 0x10 : 0) | (header.startupFrame ? 0x08 : 0) | ((header.frameId >> 8) & 0x07)));
	out.u8(uint8_t(header.frameId));
	out.u8(uint8_t((header.payloadLength & 0x7F) << 1 | ((header.headerCrc >> 10) & 0x01)));
	out.u8(uint8_t(header.headerCrc >> 2));
	out.u8(uint8_t((header.headerCrc & 0x03) << 6 | (header.cycle & 0x3F)));
	out.bytes(data, length);
	endEpb(out, total, captured);

	if (spdlog::should_log(spdlog::level::trace))
		spdlog::trace("flexray data packet {}", spdlog::to_hex(buf, buf + total, 32));
	size = total;
	return true;
}

bool generate_epb_flexray_symbol(uint32_t interfaceId, uint64_t timestamp, uint8_t symbolLength, bool channelB,
                                 uint8_t* buf, size_t& size) {
	constexpr size_t captured = 2;
	constexpr uint8_t frameType = 0x02;
	constexpr uint8_t channelBBit = 0x80;
	constexpr size_t total = epbLength(captured);
	static_assert(total == 36);
	if (total > size) {
		spdlog::error("Failed to generate FlexRay symbol epb of length {}, buffer is too small", total);
		return false;
	}

	Cursor out = beginEpb(buf, total, interfaceId, timestamp, captured);
	out.u8(channelB ? frameType | channelBBit : frameType);
	out.u8(symbolLength);
	endEpb(out, total, captured);

	if (spdlog::should_log(spdlog::level::trace))
		spdlog::trace("flexray symbol packet {}", spdlog::to_hex(buf, buf + total, 32));
	size = total;
	return true;
}

} // namespace pcapng
