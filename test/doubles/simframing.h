#pragma once

// Device-side framing of the simulated device: it reads the packet forms a
// host sends and writes the packet forms a device sends. It is written from
// the byte layouts alone and shares no code with the library's packetizer or
// encoder, so a mistake on one side of the link cannot hide the same mistake
// on the other.
//
// Host to device: every packet starts with the sync byte 0xAA, then
//   short         [(n << 4) | N] [n bytes] [checksum over header and n bytes]
//   command long  [0x0B] [u16 length = p + 6] [command] [p bytes]
//   network long  [0x0C] [u16 length = p + 7] [u16 NetID] [p bytes]
// and a pad byte 0x41 when the packet has an odd length (when the host pads).
//
// Device to host: every packet starts with the sync byte 0xAA, then
//   short         [(L << 4) | N] [L bytes] [checksum over the L bytes]
//   long          [0x00] [u16 total = p + 6] [u16 NetID] [p bytes]
//   disk data     [0xAA 0xAA 0x55 0x55] [u16 p] [p bytes] [pad when p is even]
//
// A few requests are written to the transport unframed, as fixed-length byte
// runs with a lead byte of their own (the raw SD read, 0x51); the parser
// recognises the lead bytes it is told of where a sync byte is expected.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace velnor::sim {

inline constexpr uint8_t SyncByte = 0xAA;
inline constexpr uint8_t PadByte = 0x41;
inline constexpr uint16_t DiskDataNetId = 10;
// The receive long form counts at most 4000 bytes from the sync byte on.
inline constexpr size_t MaxLongPayload = 4000 - 6;

// Two's complement of the 8-bit sum, so that the bytes plus the checksum sum
// to zero modulo 256.
uint8_t checksum8(const uint8_t* data, size_t size);
uint8_t checksum8(const std::vector<uint8_t>& bytes);

// One packet as the host sent it.
struct HostFrame {
	enum class Form { Short, CommandLong, NetworkLong, Unframed };
	Form form = Form::Short;
	// Short: the NetID nibble; network long: the u16 NetID; command long: 11.
	uint16_t netId = 0;
	// Short: the n bytes after the header; command long: the command byte and
	// its payload; network long: the bytes after the NetID field; unframed:
	// the whole run, lead byte first.
	std::vector<uint8_t> body;
	// The packet as it came, sync byte to checksum, without the pad byte.
	std::vector<uint8_t> wire;
};

struct HostFrameParserStats {
	size_t frames = 0;
	size_t checksumErrors = 0;
	size_t lengthErrors = 0;   // long form with a length field too small
	size_t unknownHeaders = 0; // byte 1 names no host form
	size_t strayBytes = 0;     // bytes dropped while looking for a sync byte
	size_t padBytes = 0;
};

// Cuts the host's byte stream into frames. Bytes may arrive in any split; an
// incomplete frame waits for the rest. After a bad checksum, a bad length or
// an unknown header only the sync byte is dropped and the search resumes at
// the next byte, so one damaged packet costs no good one after it.
class HostFrameParser {
public:
	explicit HostFrameParser(bool verifyChecksum = true) : verifyChecksum(verifyChecksum) {}

	void setVerifyChecksum(bool verify) { verifyChecksum = verify; }
	// Reads a run of `length` bytes starting with `lead` as one unframed
	// request where a sync byte is expected.
	void acceptUnframed(uint8_t lead, size_t length) { unframedLengths[lead] = length; }

	// Appends the bytes and returns every frame they complete, in order.
	std::vector<HostFrame> feed(const uint8_t* data, size_t size);
	std::vector<HostFrame> feed(const std::vector<uint8_t>& bytes) { return feed(bytes.data(), bytes.size()); }

	const HostFrameParserStats& stats() const { return counters; }
	size_t bufferedBytes() const { return buffer.size() - start; }

private:
	bool verifyChecksum;
	bool padMayFollow = false;
	std::vector<uint8_t> buffer;
	size_t start = 0;
	std::map<uint8_t, size_t> unframedLengths;
	HostFrameParserStats counters;

	void dropSyncByte() { start++; }
	void finishFrame(size_t length, std::vector<HostFrame>& out, HostFrame frame);
};

// Device packet builders. Each returns the framed bytes, or an empty vector
// when the payload does not fit the form.
std::vector<uint8_t> buildShortFrame(uint8_t netIdNibble, const std::vector<uint8_t>& payload);
std::vector<uint8_t> buildLongFrame(uint16_t netId, const std::vector<uint8_t>& payload);
std::vector<uint8_t> buildDiskDataFrame(const std::vector<uint8_t>& payload);

enum class ReplyForm {
	Auto,     // short where it fits, disk data on NetID 10, long otherwise
	LongOnly, // long form for everything but NetID 10
};

// Frames one device packet in the form that `form` picks for it.
std::vector<uint8_t> buildDeviceFrame(uint16_t netId, const std::vector<uint8_t>& payload,
                                      ReplyForm form = ReplyForm::Auto);

} // namespace velnor::sim
