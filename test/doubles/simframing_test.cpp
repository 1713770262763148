/*
 * Checks the host frame parser and the device packet builders against literal bytes, not against
 * each other, since the two directions use different layouts and checksum ranges. hostCases holds
 * host packets with the fields expected from them; allHostBytes joins them into one stream, and
 * expectFrames compares the parsed frames with the table in order. Further parser tests feed
 * damaged, stray, unverified and incomplete input and look at the counters. The device tests
 * compare built packets byte for byte and try the size limits of each form.
 */
#include "test/doubles/simframing.h"

#include <gtest/gtest.h>

namespace velnor::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using Form = HostFrame::Form;

struct HostCase {
	const char* name;
	Bytes wire; // as the host sends it, pad byte included
	// Must agree with wire, because withoutPad cuts the last byte on the strength of this flag
	// alone.
	bool padded;
	Form form;
	uint16_t netId;
	Bytes body;
};

// Host packets as the host's encoder writes them, byte for byte.
const std::vector<HostCase>& hostCases() {
	// Built once on first use, so the returned reference stays valid for the whole run. Adding a
	// padded entry also changes the pad count that the split test expects.
	static const std::vector<HostCase> cases = {
	    {"serial number request", {0xAA, 0x1B, 0xA1, 0x44}, false, Form::Short, 11, {0xA1}},
	    {"status request", {0xAA, 0x0B, 0x06, 0x00, 0xBC, 0x41}, true, Form::CommandLong, 11, {0xBC}},
	    {"read settings",
	     {0xAA, 0x7B, 0xC7, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0xBC},
	     false,
	     Form::Short,
	     11,
	     {0xC7, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}},
	    {"component versions",
	     {0xAA, 0x0B, 0x0A, 0x00, 0xF0, 0x1A, 0x00, 0x00, 0x00, 0x41},
	     true,
	     Form::CommandLong,
	     11,
	     {0xF0, 0x1A, 0x00, 0x00, 0x00}},
	    {"LED state", {0xAA, 0x30, 0x00, 0x06, 0x01, 0xC9}, false, Form::Short, 0, {0x00, 0x06, 0x01}},
	    {"enable network",
	     {0xAA, 0x9B, 0x07, 0x01, 0x00, 0x00, 0x00, 0x88, 0x13, 0x00, 0x00, 0xC2},
	     false,
	     Form::Short,
	     11,
	     {0x07, 0x01, 0x00, 0x00, 0x00, 0x88, 0x13, 0x00, 0x00}},
	    {"keep-alive",
	     {0xAA, 0x5B, 0x09, 0x88, 0x13, 0x00, 0x00, 0x01},
	     false,
	     Form::Short,
	     11,
	     {0x09, 0x88, 0x13, 0x00, 0x00}},
	    {"CAN transmit",
	     {0xAA, 0x0C, 0x10, 0x00, 0x01, 0x00, 0x91, 0x12, 0x34, 0x24, 0x60, 0x03, 0x11, 0x22, 0x33, 0x41},
	     true,
	     Form::NetworkLong,
	     1,
	     {0x91, 0x12, 0x34, 0x24, 0x60, 0x03, 0x11, 0x22, 0x33}},
	};
	return cases;
}

Bytes withoutPad(const HostCase& c) {
	return c.padded ? Bytes(c.wire.begin(), c.wire.end() - 1) : c.wire;
}

void expectFrames(const std::vector<HostFrame>& frames, const std::string& context) {
	const auto& cases = hostCases();
	// A failed ASSERT leaves this function only, which keeps the indexing below in range; the
	// calling test goes on.
	ASSERT_EQ(frames.size(), cases.size()) << context;
	for (size_t i = 0; i < cases.size(); i++) {
		SCOPED_TRACE(context + ": " + cases[i].name);
		EXPECT_EQ(frames[i].form, cases[i].form);
		EXPECT_EQ(frames[i].netId, cases[i].netId);
		EXPECT_EQ(frames[i].body, cases[i].body);
		// The parser reports the packet without its pad, so the pad is cut from the table's bytes
		// before comparing.
		EXPECT_EQ(frames[i].wire, withoutPad(cases[i]));
	}
}

Bytes allHostBytes() {
	Bytes stream;
	for (const auto& c : hostCases())
		stream.insert(stream.end(), c.wire.begin(), c.wire.end());
	return stream;
}

TEST(HostFrameParser, ReadsEveryHostFormWhateverTheSplit) {
	const Bytes stream = allHostBytes();

	HostFrameParser whole;
	expectFrames(whole.feed(stream), "in one piece");
	EXPECT_EQ(whole.stats().strayBytes, 0u);
	EXPECT_EQ(whole.bufferedBytes(), 0u);

	// Tries each cut inside the stream with a fresh parser. The cuts include those between an
	// odd-length packet and its pad, where the parser must remember across two calls that a pad
	// may follow.
	for (size_t cut = 1; cut < stream.size(); cut++) {
		HostFrameParser parser;
		auto frames = parser.feed(stream.data(), cut);
		auto rest = parser.feed(stream.data() + cut, stream.size() - cut);
		frames.insert(frames.end(), rest.begin(), rest.end());
		expectFrames(frames, "cut at " + std::to_string(cut));
		EXPECT_EQ(parser.stats().strayBytes, 0u);
	}

	HostFrameParser byteByByte;
	std::vector<HostFrame> frames;
	for (uint8_t byte : stream) {
		// Each call adds one byte, so a frame comes out only with its last byte, and the calls
		// before that must return nothing and lose nothing.
		auto more = byteByByte.feed(&byte, 1);
		frames.insert(frames.end(), more.begin(), more.end());
	}
	expectFrames(frames, "byte by byte");
	// Every odd-length long packet above carries a pad byte.
	EXPECT_EQ(byteByByte.stats().padBytes, 3u);
}

TEST(HostFrameParser, ResynchronisesAfterDamage) {
	const Bytes good = {0xAA, 0x1B, 0xA1, 0x44};
	struct Case {
		const char* name;
		Bytes before;
		// A pointer to member, so each case names the one counter its damage must raise.
		size_t HostFrameParserStats::*counter;
	};
	// None of the damaged packets holds a second 0xAA. Once its sync byte is dropped, the rest is
	// skipped as stray until the good packet starts.
	const std::vector<Case> cases = {
	    {"bad checksum", {0xAA, 0x1B, 0xA1, 0x45}, &HostFrameParserStats::checksumErrors},
	    {"command length below 6", {0xAA, 0x0B, 0x05, 0x00, 0xBC}, &HostFrameParserStats::lengthErrors},
	    {"network length below 7", {0xAA, 0x0C, 0x06, 0x00, 0x01, 0x00}, &HostFrameParserStats::lengthErrors},
	    {"no host form", {0xAA, 0x01, 0x02}, &HostFrameParserStats::unknownHeaders},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Bytes stream = c.before;
		stream.insert(stream.end(), good.begin(), good.end());
		HostFrameParser parser;
		const auto frames = parser.feed(stream);
		ASSERT_EQ(frames.size(), 1u);
		EXPECT_EQ(frames[0].wire, good);
		// Exactly one: the leftover bytes of the damaged packet must not be counted as another
		// error of the same kind.
		EXPECT_EQ(parser.stats().*c.counter, 1u);
	}
}

TEST(HostFrameParser, CountsStrayBytesButNotPadding) {
	HostFrameParser parser;
	// 0x41 is a pad only straight after an odd-length packet: before any
	// packet, or a second one after the pad, it is stray.
	const auto frames = parser.feed({0x00, 0x41, 0xAA, 0x0B, 0x06, 0x00, 0xBC, 0x41, 0x41});
	ASSERT_EQ(frames.size(), 1u);
	// These are the 0x00 and 0x41 in front and the last 0x41. The packet between them has 5 bytes,
	// so the first 0x41 behind it is its pad.
	EXPECT_EQ(parser.stats().strayBytes, 3u);
	EXPECT_EQ(parser.stats().padBytes, 1u);
}

TEST(HostFrameParser, AcceptsAnyChecksumWhenNotVerifying) {
	HostFrameParser parser(false);
	// The right checksum would be 0x44. The last byte is still taken as the checksum and kept out
	// of the body.
	const auto frames = parser.feed({0xAA, 0x1B, 0xA1, 0x00});
	ASSERT_EQ(frames.size(), 1u);
	EXPECT_EQ(frames[0].body, Bytes{0xA1});
	EXPECT_EQ(parser.stats().checksumErrors, 0u);
}

TEST(HostFrameParser, WaitsForTheRestOfALongPacket) {
	HostFrameParser parser;
	Bytes packet = {0xAA, 0x0C, 0x00, 0x00, 0x09, 0x02}; // network long form on NetID 0x0209
	const size_t payload = 1000;
	// The field is one more than the packet's 1006 bytes: 1007 is 0x03EF, sent as 0xEF 0x03.
	packet[2] = static_cast<uint8_t>((payload + 7) & 0xFF);
	packet[3] = static_cast<uint8_t>((payload + 7) >> 8);
	// The counting pattern passes 0xAA four times, so the test also shows that sync bytes inside a
	// payload do not start a new packet.
	for (size_t i = 0; i < payload; i++)
		packet.push_back(static_cast<uint8_t>(i));
	// With 1005 of 1006 bytes present no frame may come out. The single byte fed next must
	// complete it.
	EXPECT_TRUE(parser.feed(packet.data(), packet.size() - 1).empty());
	const auto frames = parser.feed(&packet.back(), 1);
	ASSERT_EQ(frames.size(), 1u);
	EXPECT_EQ(frames[0].netId, 0x0209);
	EXPECT_EQ(frames[0].body.size(), payload);
}

TEST(DeviceFrames, MatchTheReceiveForms) {
	struct Case {
		const char* name;
		Bytes built;
		Bytes expected;
	};
	// The short checksums cover the payload alone: 0xA1 gives 0x5F here, while the host's packet
	// with the same header and byte ends in 0x44. In the version reply, 0xA3 + 0x02 + 0x05 is
	// 0xAA, which leaves 0x56.
	const std::vector<Case> cases = {
	    {"short on MAIN51", buildShortFrame(11, {0xA1}), {0xAA, 0x1B, 0xA1, 0x5F}},
	    {"short on NetID 0", buildShortFrame(0, {0x05}), {0xAA, 0x10, 0x05, 0xFB}},
	    {"version reply", buildDeviceFrame(11, {0xA3, 0x02, 0x05}), {0xAA, 0x3B, 0xA3, 0x02, 0x05, 0x56}},
	    {"empty long on NetID 60", buildLongFrame(60, {}), {0xAA, 0x00, 0x06, 0x00, 0x3C, 0x00}},
	    {"disk data, even payload padded",
	     buildDiskDataFrame({0x11, 0x22}),
	     {0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x02, 0x00, 0x11, 0x22, 0x00}},
	    {"disk data, odd payload",
	     buildDeviceFrame(10, {0x11, 0x22, 0x33}),
	     {0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x03, 0x00, 0x11, 0x22, 0x33}},
	    {"long when the NetID needs 16 bits", buildDeviceFrame(54, {0x01}), {0xAA, 0x00, 0x07, 0x00, 0x36, 0x00, 0x01}},
	    {"long when asked",
	     buildDeviceFrame(11, {0xA1}, ReplyForm::LongOnly),
	     {0xAA, 0x00, 0x07, 0x00, 0x0B, 0x00, 0xA1}},
	    {"long for an empty payload", buildDeviceFrame(11, {}), {0xAA, 0x00, 0x06, 0x00, 0x0B, 0x00}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.built, c.expected);
	}
	// The long form adds 6 bytes where the short form would add 3, so the size alone shows which
	// was chosen.
	EXPECT_EQ(buildDeviceFrame(11, Bytes(16, 0)).size(), 16u + 6u) << "16 bytes do not fit the short form";
}

TEST(DeviceFrames, RefusePayloadsTheFormCannotCarry) {
	EXPECT_TRUE(buildShortFrame(11, {}).empty());
	EXPECT_TRUE(buildShortFrame(11, Bytes(16, 0)).empty());
	// 16 does not fit the 4-bit NetID field; the payload itself would be fine.
	EXPECT_TRUE(buildShortFrame(16, {0x00}).empty());
	EXPECT_TRUE(buildShortFrame(10, Bytes(10, 0)).empty()) << "header 0xAA reads as disk data";
	// The largest payload is 3994 bytes, which the 6 header bytes bring to exactly 4000. One byte
	// more is refused, not cut short.
	EXPECT_EQ(buildLongFrame(93, Bytes(MaxLongPayload, 0)).size(), 4000u);
	EXPECT_TRUE(buildLongFrame(93, Bytes(MaxLongPayload + 1, 0)).empty());
}

TEST(Checksum8, SumsToZero) {
	const Bytes bytes = {0x1B, 0xA1};
	// 0x1B + 0xA1 is 0xBC, and adding 0x44 gives 0x100, which is zero in 8 bits.
	EXPECT_EQ(checksum8(bytes), 0x44);
	EXPECT_EQ(checksum8(Bytes{}), 0x00);
}

} // namespace
} // namespace velnor::sim
