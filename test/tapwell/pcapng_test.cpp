/*
 * Checks the pcapng blocks that the generate_ functions build, byte by byte for small layouts and
 * through expectEpbFrame for the parts that packet blocks share. A writer gets a buffer and a size
 * that goes in as the capacity and comes back as the block length; on refusal it returns false and
 * leaves both alone. PcapngTest supplies a buffer filled with a marker byte and a default logger
 * that records, so leaks, overruns and log lines become visible. The WriterCase table runs the
 * writers once with one byte too little and once with exactly enough room.
 */
#include "tapwell/pcapng.h"

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <spdlog/fmt/bin_to_hex.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <string>
#include <vector>

// The expected blocks below are spelled out little-endian, the byte order of
// the machines the program runs on.
static_assert(std::endian::native == std::endian::little);

namespace {

using Bytes = std::vector<uint8_t>;

// Stale bytes of an earlier block; any of them left in a new block is a leak.
constexpr uint8_t stale = 0xCC;

// Captures what the writers log through the default logger.
class PcapngTest : public ::testing::Test {
protected:
	// The old logger is saved before restartLog replaces it; the other way round, TearDown would
	// put the recording logger back.
	void SetUp() override {
		previous = spdlog::default_logger();
		restartLog();
		buf.fill(stale);
	}
	void TearDown() override { spdlog::set_default_logger(previous); }

	// Installs a fresh recording logger, which is how a table test gives each case an empty log.
	// The sink keeps the last 16 lines, and the pattern reduces a line to level and text, so that
	// no time stamp gets into the comparisons. Trace is enabled because the block dumps are logged
	// at that level.
	void restartLog() {
		sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
		sink->set_pattern("%l|%v");
		auto logger = std::make_shared<spdlog::logger>("pcapng-test", sink);
		logger->set_level(spdlog::level::trace);
		spdlog::set_default_logger(logger);
	}

	// Logged lines without the sink's line ending.
	std::vector<std::string> logged() const {
		std::vector<std::string> lines = sink->last_formatted();
		for (std::string& line : lines)
			if (!line.empty() && line.back() == '\n')
				line.pop_back();
		return lines;
	}
	Bytes block(size_t size) const { return Bytes(buf.begin(), buf.begin() + size); }
	// Looks at the whole buffer, not just the part a block would take, so it holds only if nothing
	// was written since the last fill.
	bool untouched() const {
		for (uint8_t byte : buf)
			if (byte != stale)
				return false;
		return true;
	}
	uint32_t u32At(size_t offset) const {
		return uint32_t(buf[offset]) | uint32_t(buf[offset + 1]) << 8 | uint32_t(buf[offset + 2]) << 16 |
		       uint32_t(buf[offset + 3]) << 24;
	}

	// Larger than the largest block written here, 104 bytes for a CAN FD frame, so that the byte
	// behind a block can be checked as well.
	std::array<uint8_t, 256> buf{};
	std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
	std::shared_ptr<spdlog::logger> previous;
};

// Bytes run 1, 2, 3 and so on; for the lengths used here none is zero or equal to the stale
// marker, so data stands out from padding and leftovers.
Bytes counting(size_t n) {
	Bytes data(n);
	for (size_t i = 0; i < n; i++)
		data[i] = uint8_t(i + 1);
	return data;
}

// The fields every enhanced packet block shares, checked together.
void expectEpbFrame(const uint8_t* block, size_t size, uint32_t interfaceId, uint64_t timestamp, uint32_t captured) {
	auto u32 = [block](size_t offset) {
		return uint32_t(block[offset]) | uint32_t(block[offset + 1]) << 8 | uint32_t(block[offset + 2]) << 16 |
		       uint32_t(block[offset + 3]) << 24;
	};
	EXPECT_EQ(u32(0), 6u);
	EXPECT_EQ(u32(4), size);
	EXPECT_EQ(u32(8), interfaceId);
	EXPECT_EQ(u32(12), uint32_t(timestamp >> 32));
	EXPECT_EQ(u32(16), uint32_t(timestamp));
	EXPECT_EQ(u32(20), captured);
	EXPECT_EQ(u32(24), captured);
	EXPECT_EQ(u32(size - 4), size);
	// Data starts at byte 28 and is padded to a multiple of four. With 61 captured bytes in a
	// block of 96, bytes 89 to 91 are padding and the repeated length follows at 92.
	for (size_t i = 28 + captured; i < size - 4; i++)
		EXPECT_EQ(block[i], 0) << "padding byte " << i;
}

TEST_F(PcapngTest, SectionHeaderIsWrittenByteForByte) {
	size_t size = buf.size();
	ASSERT_TRUE(pcapng::generate_shb("X", "none", "tapwell version 1.2.3", buf.data(), size));
	// 76 is 24 bytes up to the options, 8 + 8 + 28 for the three options, 4 for the end of options
	// and 4 for the repeated length. The 21-character application text takes 24 bytes plus its
	// 4-byte option header.
	ASSERT_EQ(size, 76u);
	const Bytes expected = {
	    0x0A, 0x0D, 0x0D, 0x0A, 76,   0,    0,    0,    // type, length
	    0x4D, 0x3C, 0x2B, 0x1A, 1,    0,    0,    0,    // magic, version 1.0
	    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // section length not given
	    2,    0,    1,    0,    'X',  0,    0,    0,    // shb_hardware
	    3,    0,    4,    0,    'n',  'o',  'n',  'e',  // shb_os
	    4,    0,    21,   0,                            // shb_userappl
	    't',  'a',  'p',  'w',  'e',  'l',  'l',  ' ',  'v', 'e', 'r', 's', 'i', 'o', 'n', ' ',
	    '1',  '.',  '2',  '.',  '3',  0,    0,    0,    0,   0,   0,   0,   76,  0,   0,   0, // end of options, length
	};
	EXPECT_EQ(block(size), expected);
}

TEST_F(PcapngTest, SectionHeaderWithEmptyTextsKeepsAllThreeOptions) {
	size_t size = buf.size();
	ASSERT_TRUE(pcapng::generate_shb("", "", "", buf.data(), size));
	// An empty text leaves just its 4-byte option header: 24 + 3 * 4 + 4 + 4 = 44.
	ASSERT_EQ(size, 44u);
	const Bytes options = {2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 44, 0, 0, 0};
	EXPECT_EQ(Bytes(buf.begin() + 24, buf.begin() + 44), options);
}

TEST_F(PcapngTest, InterfaceBlockIsWrittenByteForByte) {
	size_t size = buf.size();
	ASSERT_TRUE(pcapng::generate_idb(227, "HSCAN2", "HSCAN2", buf.data(), size));
	// 16 bytes of fixed fields, 12 for each six-character text with header and padding, 8 for the
	// time resolution, 4 for the end of options and 4 for the length make 56.
	ASSERT_EQ(size, 56u);
	const Bytes expected = {
	    1,   0, 0, 0, 56,   0,    0,   0,                   // type, length
	    227, 0, 0, 0, 0xFF, 0xFF, 0,   0,                   // link type, reserved, snap length
	    2,   0, 6, 0, 'H',  'S',  'C', 'A', 'N', '2', 0, 0, // if_name
	    3,   0, 6, 0, 'H',  'S',  'C', 'A', 'N', '2', 0, 0, // if_description
	    9,   0, 1, 0, 9,    0,    0,   0,                   // if_tsresol: nanoseconds
	    0,   0, 0, 0, 56,   0,    0,   0,                   // end of options, length
	};
	EXPECT_EQ(block(size), expected);
}

TEST_F(PcapngTest, EthernetFrameIsCopiedAndPaddedWithZeros) {
	struct Case {
		size_t frameLength;
		size_t blockLength;
	};
	// 60 needs no padding and gives 32 + 60 = 92; 61 is rounded up to 64 and gives 96; 0 gives the
	// bare 32 and passes a null pointer, which the writer has to accept for an empty frame. The
	// two halves of the timestamp differ, so swapping them would show.
	for (Case c : {Case{60, 92}, Case{61, 96}, Case{0, 32}}) {
		SCOPED_TRACE(c.frameLength);
		buf.fill(stale);
		const Bytes frame = counting(c.frameLength);
		size_t size = buf.size();
		ASSERT_TRUE(pcapng::generate_epb_ethernet(3, 0x0123456789ABCDEF, frame.empty() ? nullptr : frame.data(),
		                                          frame.size(), buf.data(), size));
		ASSERT_EQ(size, c.blockLength);
		expectEpbFrame(buf.data(), size, 3, 0x0123456789ABCDEF, uint32_t(c.frameLength));
		EXPECT_EQ(Bytes(buf.begin() + 28, buf.begin() + 28 + c.frameLength), frame);
	}
}

TEST_F(PcapngTest, CanFrameIsWrittenByteForByte) {
	const Bytes payload = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
	size_t size = buf.size();
	ASSERT_TRUE(pcapng::generate_epb_can(1, 0x0000000500000007, 0x40000123, 0x02, 8, payload.data(), payload.size(),
	                                     buf.data(), size));
	ASSERT_EQ(size, 48u);
	const Bytes expected = {
	    6,    0,    0,    0,    48,   0,    0,    0,                // type, length
	    1,    0,    0,    0,    5,    0,    0,    0,    7, 0, 0, 0, // interface, timestamp high, low
	    16,   0,    0,    0,    16,   0,    0,    0,                // captured, original
	    0x40, 0x00, 0x01, 0x23, 8,    0x02, 0,    8,                // id big-endian, length, flags, reserved, DLC
	    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,             // payload
	    48,   0,    0,    0,
	};
	EXPECT_EQ(block(size), expected);
}

// The SocketCAN packet header: bytes 6 and 7 are reserved and zero in a CAN
// FD frame (flag 0x04); a classic frame carries its length code in byte 7.
TEST_F(PcapngTest, CanPacketHeaderByKindOfFrame) {
	struct Case {
		const char* name;
		uint32_t canId;
		uint8_t flags;
		uint8_t dlc;
		size_t payloadLength;
		Bytes header;
	};
	// Byte 4 of the header is the number of payload bytes passed in, independent of the length
	// code: code 0x0C comes with 8 bytes and code 0x0F with 64. The remote frame has length 0 but
	// keeps its length code 2 in byte 7.
	const std::array cases = {
	    Case{"classic data frame", 0x123, 0x00, 8, 8, {0x00, 0x00, 0x01, 0x23, 8, 0x00, 0, 8}},
	    Case{"classic frame, length code beyond 8", 0x123, 0x00, 0x0C, 8, {0x00, 0x00, 0x01, 0x23, 8, 0x00, 0, 0x0C}},
	    Case{"classic remote frame", 0x40000123, 0x00, 2, 0, {0x40, 0x00, 0x01, 0x23, 0, 0x00, 0, 2}},
	    Case{"CAN FD, extended, bit rate switch", 0x98DAF110, 0x05, 0x0F, 64, {0x98, 0xDA, 0xF1, 0x10, 64, 0x05, 0, 0}},
	    Case{"CAN FD, error state indicator", 0x00000456, 0x06, 0x09, 12, {0x00, 0x00, 0x04, 0x56, 12, 0x06, 0, 0}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		buf.fill(stale);
		const Bytes payload = counting(c.payloadLength);
		size_t size = buf.size();
		ASSERT_TRUE(pcapng::generate_epb_can(0, 42, c.canId, c.flags, c.dlc, payload.empty() ? nullptr : payload.data(),
		                                     payload.size(), buf.data(), size));
		const size_t captured = 8 + c.payloadLength;
		expectEpbFrame(buf.data(), size, 0, 42, uint32_t(captured));
		EXPECT_EQ(Bytes(buf.begin() + 28, buf.begin() + 36), c.header);
		EXPECT_EQ(Bytes(buf.begin() + 36, buf.begin() + 28 + long(captured)), payload);
	}
}

TEST_F(PcapngTest, LinLengthAndChecksumTypeByte) {
	struct Case {
		const char* name;
		size_t payloadLength;
		uint8_t checksumType;
		uint8_t expected;
	};
	// The length goes into the high four bits and the checksum type into the low two: 8 and 2 give
	// 0x82. A type of 4 does not fit and leaves 0. A length of 20 also leaves 0, not its low four
	// bits, which would give 0x42.
	const std::array cases = {
	    Case{"enhanced checksum", 8, 2, 0x82},
	    Case{"checksum type wider than two bits", 8, 4, 0x80},
	    Case{"no data, classic checksum", 0, 1, 0x01},
	    Case{"widest length and type", 15, 3, 0xF3},
	    Case{"length wider than four bits", 20, 2, 0x02},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const Bytes payload = counting(c.payloadLength);
		size_t size = buf.size();
		ASSERT_TRUE(pcapng::generate_epb_lin(2, 9, payload.empty() ? nullptr : payload.data(), payload.size(), 0x92,
		                                     0x5A, 0x01, c.checksumType, buf.data(), size));
		// Header and payload are rounded up together: 15 + 8 = 23 becomes 24, a block of 56. The
		// 20-byte payload still counts in full, 32 + 28 = 60, although its length field is 0.
		EXPECT_EQ(size, 32 + ((c.payloadLength + 8 + 3) & ~size_t{3}));
		EXPECT_EQ(buf[28 + 4], c.expected);
	}
}

TEST_F(PcapngTest, LinFrameIsWrittenByteForByte) {
	buf.fill(stale);
	const Bytes payload = {0xA1, 0xA2, 0xA3};
	size_t size = buf.size();
	ASSERT_TRUE(pcapng::generate_epb_lin(2, 9, payload.data(), payload.size(), 0x92, 0x5A, 0x08, 2, buf.data(), size));
	// 8 bytes of header and 3 of payload are padded from 11 to 12: 32 + 12 = 44.
	ASSERT_EQ(size, 44u);
	expectEpbFrame(buf.data(), size, 2, 9, 11);
	// revision 1, reserved, length 3 with enhanced checksum, pid, checksum, errors, payload
	EXPECT_EQ(Bytes(buf.begin() + 28, buf.begin() + 39), (Bytes{1, 0, 0, 0, 0x32, 0x92, 0x5A, 0x08, 0xA1, 0xA2, 0xA3}));
}

TEST_F(PcapngTest, FlexRayDataBlockLengths) {
	const Bytes payload = counting(10);
	// payloadLength counts two-byte words, so 5 goes with the 10 bytes of payload. The packet data
	// is 2 bytes for type and errors, 5 header bytes and the payload: 17 bytes, padded to 20, for
	// a block of 52.
	pcapng::FlexRayHeader header{.nullFrameIndicator = true, .frameId = 42, .payloadLength = 5, .cycle = 17};
	size_t size = buf.size();
	ASSERT_TRUE(
	    pcapng::generate_epb_flexray_data(1, 77, payload.data(), payload.size(), false, header, 0, buf.data(), size));
	ASSERT_EQ(size, 52u);
	expectEpbFrame(buf.data(), size, 1, 77, 17);
	EXPECT_EQ(buf[28], 0x01);
	EXPECT_EQ(Bytes(buf.begin() + 35, buf.begin() + 45), payload);
}

TEST_F(PcapngTest, FlexRayHeaderBitsLandInWireOrder) {
	struct Case {
		const char* name;
		pcapng::FlexRayHeader header;
		bool channelB;
		uint8_t errors;
		std::array<uint8_t, 7> expected; // type, errors, five header bytes
	};
	// The 40 header bits hold, from the top, the indicator bits, an 11-bit frame id, a 7-bit
	// payload length, an 11-bit header CRC and a 6-bit cycle, so fields cross byte borders. The
	// CRC 0x4C3 leaves its top bit in the third header byte (0x01), the next eight in the fourth
	// (0x30) and the last two at the top of the fifth (0xC0). A cycle of 0x41 is cut to 0x01 and
	// must not spill into the CRC. Channel B sets the top bit of the type byte.
	const std::array cases = {
	    Case{"null frame", {.nullFrameIndicator = false}, false, 0, {0x01, 0, 0x00, 0, 0, 0, 0}},
	    Case{"indicators",
	         {.payloadPreamble = true, .nullFrameIndicator = true, .syncFrame = true, .startupFrame = true},
	         false,
	         0,
	         {0x01, 0, 0x78, 0, 0, 0, 0}},
	    Case{"frame id", {.frameId = 0x5A5}, false, 0, {0x01, 0, 0x05, 0xA5, 0, 0, 0}},
	    Case{"payload length", {.payloadLength = 0x7F}, false, 0, {0x01, 0, 0, 0, 0xFE, 0, 0}},
	    Case{"header crc", {.headerCrc = 0x4C3}, false, 0, {0x01, 0, 0, 0, 0x01, 0x30, 0xC0}},
	    Case{"cycle", {.cycle = 0x3F}, false, 0, {0x01, 0, 0, 0, 0, 0, 0x3F}},
	    Case{"cycle above 63 keeps to its field", {.cycle = 0x41}, false, 0, {0x01, 0, 0, 0, 0, 0, 0x01}},
	    Case{"wide fields are cut",
	         {.frameId = 0xFFFF, .payloadLength = 0xFF, .headerCrc = 0xFFFF, .cycle = 0xFF},
	         false,
	         0,
	         {0x01, 0, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}},
	    Case{"channel B with errors", {}, true, 0x18, {0x81, 0x18, 0, 0, 0, 0, 0}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		size_t size = buf.size();
		ASSERT_TRUE(
		    pcapng::generate_epb_flexray_data(0, 0, nullptr, 0, c.channelB, c.header, c.errors, buf.data(), size));
		ASSERT_EQ(size, 40u);
		std::array<uint8_t, 7> got{};
		std::copy(buf.begin() + 28, buf.begin() + 35, got.begin());
		EXPECT_EQ(got, c.expected);
	}
}

TEST_F(PcapngTest, FlexRaySymbolBlock) {
	for (bool channelB : {false, true}) {
		SCOPED_TRACE(channelB);
		buf.fill(stale);
		size_t size = buf.size();
		ASSERT_TRUE(pcapng::generate_epb_flexray_symbol(4, 1000, 0x1E, channelB, buf.data(), size));
		// The type byte with its channel bit and the symbol byte make 2 captured bytes, padded to
		// 4.
		ASSERT_EQ(size, 36u);
		expectEpbFrame(buf.data(), size, 4, 1000, 2);
		EXPECT_EQ(buf[28], channelB ? 0x82 : 0x02);
		EXPECT_EQ(buf[29], 0x1E);
	}
}

// One call of a writer into the fixture's buffer with a given capacity.
struct WriterCase {
	const char* name;
	size_t blockLength;
	// tooSmall is the complete error text, written only the beginning of the trace text, which the
	// hex dump follows directly.
	std::string tooSmall;
	std::string written;
	std::function<bool(uint8_t*, size_t&)> write;
};

std::vector<WriterCase> writerCases() {
	// Static, because the lambdas read it without capturing it and run after this function has
	// returned.
	static const Bytes payload = counting(64);
	return {
	    {"shb", 76, "unable to generate shb of length 76, input buffer too small", "created SHB ",
	     [](uint8_t* b, size_t& s) { return pcapng::generate_shb("X", "none", "tapwell version 1.2.3", b, s); }},
	    {"idb", 56, "unable to generate idb of length 56, input buffer too small", "created IDB ",
	     [](uint8_t* b, size_t& s) { return pcapng::generate_idb(1, "ETH 01", "ETH 01", b, s); }},
	    {"ethernet", 92, "Failed to generate Ethernet epb of length 92, buffer is too small", "ethernet packet: ",
	     [](uint8_t* b, size_t& s) { return pcapng::generate_epb_ethernet(0, 1, payload.data(), 60, b, s); }},
	    {"can", 104, "Failed to generate CAN epb of length 104, buffer is too small", "can packet ",
	     [](uint8_t* b, size_t& s) {
		     return pcapng::generate_epb_can(0, 1, 0x123, 0x04, 0x0F, payload.data(), 64, b, s);
	     }},
	    {"lin", 48, "Failed to generate LIN epb of length 48, buffer is too small", "lin packet ",
	     [](uint8_t* b, size_t& s) { return pcapng::generate_epb_lin(0, 1, payload.data(), 8, 0x92, 0, 0, 2, b, s); }},
	    {"flexray data", 52, "Failed to generate FlexRay data epb of length 52, buffer is too small",
	     "flexray data packet ",
	     [](uint8_t* b, size_t& s) {
		     return pcapng::generate_epb_flexray_data(0, 1, payload.data(), 10, true, {}, 0, b, s);
	     }},
	    {"flexray symbol", 36, "Failed to generate FlexRay symbol epb of length 36, buffer is too small",
	     "flexray symbol packet ",
	     [](uint8_t* b, size_t& s) { return pcapng::generate_epb_flexray_symbol(0, 1, 7, false, b, s); }},
	};
}

TEST_F(PcapngTest, BufferOneByteShortIsRefusedAndLeftAlone) {
	for (const WriterCase& c : writerCases()) {
		SCOPED_TRACE(c.name);
		restartLog();

		size_t size = c.blockLength - 1;
		EXPECT_FALSE(c.write(buf.data(), size));
		EXPECT_EQ(size, c.blockLength - 1);
		// Holds for each case without a refill, since none of the refused calls may write.
		EXPECT_TRUE(untouched());
		EXPECT_EQ(logged(), std::vector<std::string>{"error|" + c.tooSmall});
	}
}

TEST_F(PcapngTest, ExactBufferIsEnoughAndTheBlockIsDumpedAtTrace) {
	for (const WriterCase& c : writerCases()) {
		SCOPED_TRACE(c.name);
		restartLog();
		buf.fill(stale);

		size_t size = c.blockLength;
		ASSERT_TRUE(c.write(buf.data(), size));
		EXPECT_EQ(size, c.blockLength);
		EXPECT_EQ(u32At(size - 4), c.blockLength);
		EXPECT_EQ(buf[size], stale) << "wrote past the block";
		// The expected dump is made from the finished block, so the log line must show its final
		// bytes and not an earlier state.
		const std::string dump = fmt::format("{}", spdlog::to_hex(buf.begin(), buf.begin() + size, 32));
		EXPECT_EQ(logged(), std::vector<std::string>{"trace|" + c.written + dump});
	}
}

TEST_F(PcapngTest, OptionTextBeyondItsLengthFieldIsRefused) {
	const std::string longest(std::numeric_limits<uint16_t>::max(), 'a');
	const std::string tooLong = longest + 'a';
	// Room for two texts of 65536 bytes and the fixed parts, so that a refusal comes from the
	// 16-bit length field and not from the buffer.
	std::vector<uint8_t> large(2 * tooLong.size() + 64, stale);

	struct Case {
		const char* name;
		std::function<bool(size_t&)> write;
	};
	const std::array refused = {
	    Case{"shb hardware", [&](size_t& s) { return pcapng::generate_shb(tooLong, "", "", large.data(), s); }},
	    Case{"shb os", [&](size_t& s) { return pcapng::generate_shb("", tooLong, "", large.data(), s); }},
	    Case{"shb application", [&](size_t& s) { return pcapng::generate_shb("", "", tooLong, large.data(), s); }},
	    Case{"idb name", [&](size_t& s) { return pcapng::generate_idb(1, tooLong, "", large.data(), s); }},
	    Case{"idb description", [&](size_t& s) { return pcapng::generate_idb(1, "", tooLong, large.data(), s); }},
	};
	for (const Case& c : refused) {
		SCOPED_TRACE(c.name);
		size_t size = large.size();
		EXPECT_FALSE(c.write(size));
		EXPECT_EQ(size, large.size());
		EXPECT_EQ(large[0], stale);
		const std::vector<std::string> lines = logged();
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0].rfind("error|", 0), 0u) << lines[0];
		restartLog();
	}

	size_t size = large.size();
	ASSERT_TRUE(pcapng::generate_idb(1, longest, "", large.data(), size));
	// 40 is the interface block without the text: 16 fixed bytes, 4 + 4 for two option headers, 8
	// for the time resolution, 4 + 4 for the end and the length. The 65535 characters are padded
	// to 65536.
	EXPECT_EQ(size, 40u + 65536u);
	EXPECT_EQ(large[18], 0xFF);
	EXPECT_EQ(large[19], 0xFF);
	EXPECT_EQ(large[20 + longest.size()], 0); // the text's one padding byte
}

TEST_F(PcapngTest, PacketDataBeyondTheBlockLengthFieldIsRefused) {
	// Lengths whose block would not fit the 32-bit length fields, or whose
	// length sum would wrap; the data pointer is never read.
	const uint8_t data = 0;
	constexpr size_t huge = std::numeric_limits<size_t>::max();
	// For Ethernet, 0xFFFFFFDD is padded to 0xFFFFFFE0, and with 32 bytes around it the block
	// length reaches 2^32; one byte less gives 0xFFFFFFFC, which still fits. The other writers add
	// a packet header and reach the limit sooner.
	constexpr size_t firstTooLong = 0xFFFFFFDD;
	struct Case {
		const char* name;
		std::function<bool(size_t, size_t&)> write;
	};
	const std::array cases = {
	    Case{"ethernet",
	         [&](size_t n, size_t& s) { return pcapng::generate_epb_ethernet(0, 0, &data, n, buf.data(), s); }},
	    Case{"can",
	         [&](size_t n, size_t& s) { return pcapng::generate_epb_can(0, 0, 0, 0, 0, &data, n, buf.data(), s); }},
	    Case{"lin",
	         [&](size_t n, size_t& s) { return pcapng::generate_epb_lin(0, 0, &data, n, 0, 0, 0, 0, buf.data(), s); }},
	    Case{"flexray data",
	         [&](size_t n, size_t& s) {
		         return pcapng::generate_epb_flexray_data(0, 0, &data, n, false, {}, 0, buf.data(), s);
	         }},
	};
	for (const Case& c : cases) {
		// The first three lengths aim at sums that wrap with a 64-bit size_t: huge when 3 is added
		// for padding, huge - 7 plus the 8 header bytes of CAN and LIN, huge - 6 plus the 7 of
		// FlexRay. A wrapped sum would look small and pass a plain size check.
		for (size_t length : {huge, huge - 7, huge - 6, firstTooLong}) {
			SCOPED_TRACE(testing::Message() << c.name << " " << length);
			size_t size = huge; // a caller that claims room for anything
			EXPECT_FALSE(c.write(length, size));
			EXPECT_EQ(size, huge);
			EXPECT_TRUE(untouched());
		}
	}
}

} // namespace
