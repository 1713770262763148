/*
 * Checks the LIN arithmetic for protected identifier and checksum, the decoding of 24-byte device
 * records into a LINMessage, and the encoding of messages for sending. The parts build on each
 * other: the decoder tests a received checksum against both models, and the encoder computes
 * identifier and checksum itself. TwoByteRecord gives the decode tests a good record to alter, and
 * Message gives the encode tests a message with identifier 0x10. Where a table drives a test,
 * SCOPED_TRACE names the failing row.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/hardwarelinpacket.h"

#include <gtest/gtest.h>
#include <string>

namespace velnor {
namespace {

using testing::Bytes;
using testing::MakeRecord;
using testing::ReportLog;

// Bit 6 is the exclusive or of bits 0, 1, 2 and 4; bit 7 is the inverted exclusive or of bits 1,
// 3, 4 and 5. In 0x10 only bit 4 is set, so bit 6 becomes 1 and bit 7 becomes 0, giving 0x50. For
// 0x00 the inversion alone sets bit 7, giving 0x80.
TEST(LINMessage, ProtectedIdentifier) {
	struct Case {
		uint8_t id;
		uint8_t protectedId;
	};
	const std::vector<Case> cases = {
	    {0x10, 0x50},
	    {0x3C, 0x3C},
	    {0x00, 0x80},
	    {0x3F, 0xBF},
	    {0x01, 0xC1},
	    {0x3D, 0x7D},
	    // Bits 6 and 7 of the input are kept as they are.
	    {0xC0, 0xC0},
	    {0x50, 0x50},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(c.id));
		const uint8_t id = c.id;
		EXPECT_EQ(LINMessage::calcProtectedID(id), c.protectedId);
		EXPECT_EQ(id, c.id);
	}
}

// The checksum is the inverted sum of the data bytes, with a carry out of 8 bits added back in;
// the enhanced model also adds the protected identifier. 0xFF + 0x02 = 0x101 folds to 0x02 and
// inverts to 0xFD. A sum of exactly 0xFF has no carry and inverts to 0x00.
TEST(LINMessage, Checksum) {
	struct Case {
		std::string name;
		Bytes data;
		bool enhanced;
		uint8_t protectedId;
		uint8_t checksum;
	};
	const std::vector<Case> cases = {
	    {"classic", {0x01, 0x02}, false, 0x50, 0xFC},
	    {"enhanced", {0x01, 0x02}, true, 0x50, 0xAC},
	    {"classic without data", {}, false, 0x50, 0xFF},
	    {"enhanced without data", {}, true, 0x50, 0xAF},
	    {"carry wraps around", {0xFF, 0x02}, false, 0, 0xFD},
	    {"carry at exactly 256", {0xFF, 0x01}, false, 0, 0xFE},
	    {"carry from the protected identifier", {0xF0}, true, 0x20, 0xEE},
	    {"sum of 0xFF", {0xF0, 0x0F}, false, 0, 0x00},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		LINMessage message;
		message.data = c.data;
		message.enhancedChecksum = c.enhanced;
		// Set for classic rows too: with 0x50 present, the classic checksum of 01 02 must still be
		// 0xFC.
		message.protectedId = c.protectedId;
		LINMessage::calcChecksum(message);
		EXPECT_EQ(message.checksum, c.checksum);
	}
}

// Identifier 0x10 (protected 0x50) with data 01 02: classic checksum 0xFC,
// enhanced 0xAC.
Bytes TwoByteRecord(uint8_t checksum, uint8_t byte3 = 0) {
	// The identifier fills the upper six bits of byte 0, so 0x10 is written as 0x40. Byte 4 is the
	// length code, which counts data and checksum: 2 + 1 = 3. The data starts at byte 6 and the
	// checksum follows it directly.
	return MakeRecord(24, {{0, 0x40}, {3, byte3}, {4, 3}, {6, 0x01}, {7, 0x02}, {8, checksum}});
}

// The checksum that fits decides the model, not bit 1 of byte 3, which is only the record's claim.
// When neither 0xFC nor 0xAC fits, the message is still returned, with checksumError set, the kind
// Error, the model classic and the received checksum kept.
TEST(HardwareLINPacketDecode, ChecksumModels) {
	struct Case {
		std::string name;
		Bytes record;
		bool enhanced;
		bool checksumError;
		uint8_t checksum;
		LINMessageKind kind;
	};
	const std::vector<Case> cases = {
	    {"classic", TwoByteRecord(0xFC), false, false, 0xFC, LINMessageKind::NotSet},
	    {"enhanced as the record says", TwoByteRecord(0xAC, 0x02), true, false, 0xAC, LINMessageKind::NotSet},
	    {"enhanced although the record says classic", TwoByteRecord(0xAC), true, false, 0xAC, LINMessageKind::NotSet},
	    {"classic although the record says enhanced", TwoByteRecord(0xFC, 0x02), false, false, 0xFC,
	     LINMessageKind::NotSet},
	    {"neither model", TwoByteRecord(0x12), false, true, 0x12, LINMessageKind::Error},
	    {"neither model, record says enhanced", TwoByteRecord(0x12, 0x02), false, true, 0x12, LINMessageKind::Error},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto lin = HardwareLINPacket::DecodeToMessage(c.record);
		ASSERT_NE(lin, nullptr);
		EXPECT_EQ(lin->id, 0x10);
		EXPECT_EQ(lin->protectedId, 0x50);
		EXPECT_EQ(lin->data, (Bytes{0x01, 0x02}));
		EXPECT_EQ(lin->enhancedChecksum, c.enhanced);
		EXPECT_EQ(lin->checksumError, c.checksumError);
		EXPECT_EQ(lin->checksum, c.checksum);
		EXPECT_EQ(lin->kind, c.kind);
	}
}

// The rows fix the order in which a kind is chosen: an error flag wins, then bits 2 and 3 of byte
// 3, then flag 0x20 of byte 5. A length code below 2 gives Error only when none of these applies,
// and then nothing is taken from byte 6: the 0x55 reaches neither data nor checksum.
TEST(HardwareLINPacketDecode, LengthCodesAndKinds) {
	// Data 01..08 sum to 0x24: classic checksum 0xDB.
	auto eightBytes = MakeRecord(24, {{2, 0xDB}, {4, 9}});
	// Eight data bytes fill bytes 6..13 right up to the description at 14, so the checksum has its
	// place in byte 2 instead. Length code 9 is 8 + 1.
	testing::Fill(eightBytes, 6, {1, 2, 3, 4, 5, 6, 7, 8});
	// A length code beyond 8 data bytes must not read the description and
	// the timestamp as data.
	auto tooLong = eightBytes;
	// The eight bytes and their checksum still agree, so checksumError stays false; the kind alone
	// shows that the length code is out of range.
	tooLong[4] = 15;
	testing::Fill(tooLong, 14, {0xEE, 0xEE, 0xEE, 0xEE});

	struct Case {
		std::string name;
		Bytes record;
		Bytes data;
		uint8_t checksum;
		bool checksumError;
		LINMessageKind kind;
	};
	const std::vector<Case> cases = {
	    {"length code 1", MakeRecord(24, {{4, 1}, {6, 0x55}}), {}, 0, false, LINMessageKind::Error},
	    {"length code 0", MakeRecord(24, {{6, 0x55}}), {}, 0, false, LINMessageKind::Error},
	    {"length code 1 with a header kind bit",
	     MakeRecord(24, {{3, 0x04}, {4, 1}}),
	     {},
	     0,
	     false,
	     LINMessageKind::HeaderAndData},
	    {"header kind bit 3", MakeRecord(24, {{3, 0x08}, {4, 1}}), {}, 0, false, LINMessageKind::HeaderAndData},
	    {"flag 0x20 kind", MakeRecord(24, {{4, 1}, {5, 0x20}}), {}, 0, false, LINMessageKind::HeaderFlag20},
	    {"header kind wins over flag 0x20",
	     MakeRecord(24, {{3, 0x04}, {4, 1}, {5, 0x20}}),
	     {},
	     0,
	     false,
	     LINMessageKind::HeaderAndData},
	    {"error flag wins over the header kind",
	     MakeRecord(24, {{0, 0x01}, {3, 0x04}, {4, 1}}),
	     {},
	     0,
	     false,
	     LINMessageKind::Error},
	    {"one byte, checksum after it",
	     MakeRecord(24, {{4, 2}, {6, 0x01}, {7, 0xFE}}),
	     {0x01},
	     0xFE,
	     false,
	     LINMessageKind::NotSet},
	    {"eight bytes, checksum in byte 2", eightBytes, {1, 2, 3, 4, 5, 6, 7, 8}, 0xDB, false, LINMessageKind::NotSet},
	    {"length code 15 stops at 8 bytes", tooLong, {1, 2, 3, 4, 5, 6, 7, 8}, 0xDB, false, LINMessageKind::Error},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto lin = HardwareLINPacket::DecodeToMessage(c.record);
		ASSERT_NE(lin, nullptr);
		EXPECT_EQ(lin->data, c.data);
		EXPECT_EQ(lin->checksum, c.checksum);
		EXPECT_EQ(lin->checksumError, c.checksumError);
		EXPECT_EQ(lin->kind, c.kind);
	}
}

// Each row sets one bit in a good record and expects one flag. Bits 5 and 6 of byte 4 share their
// byte with the length code; if they were counted into it, the checksum would be looked for in the
// wrong place and checksumError would be set.
TEST(HardwareLINPacketDecode, StatusFlags) {
	struct Case {
		size_t byte;
		int bit;
		// A pointer to member lets a row name the field it expects; (*lin).*c.flag reads that
		// field from the decoded message.
		bool LINMessage::*flag;
		bool countsAsError;
	};
	const std::vector<Case> cases = {
	    {0, 0, &LINMessage::flagB0Bit0, true},  {0, 1, &LINMessage::flagB0Bit1, true},
	    {3, 0, &LINMessage::flagB3Bit0, true},  {3, 4, &LINMessage::flagB3Bit4, true},
	    {3, 5, &LINMessage::flagB3Bit5, true},  {3, 6, &LINMessage::flagB3Bit6, true},
	    {3, 7, &LINMessage::flagB3Bit7, true},  {5, 1, &LINMessage::flagB5Bit1, true},
	    {5, 2, &LINMessage::flagB5Bit2, true},  {5, 3, &LINMessage::flagB5Bit3, true},
	    {3, 1, &LINMessage::flagB3Bit1, false}, {3, 2, &LINMessage::flagB3Bit2, false},
	    {3, 3, &LINMessage::flagB3Bit3, false}, {5, 4, &LINMessage::flagB5Bit4, false},
	    {4, 5, &LINMessage::flagB4Bit5, false}, {4, 6, &LINMessage::flagB4Bit6, false},
	    {5, 0, &LINMessage::flagB5Bit0, false}, {5, 5, &LINMessage::flagB5Bit5, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE("byte " + std::to_string(c.byte) + " bit " + std::to_string(c.bit));
		auto record = TwoByteRecord(0xFC);
		record[c.byte] |= uint8_t(1 << c.bit);
		auto lin = HardwareLINPacket::DecodeToMessage(record);
		ASSERT_NE(lin, nullptr);
		EXPECT_TRUE((*lin).*c.flag);
		EXPECT_FALSE(lin->checksumError);
		// Compared with Error only, since a harmless flag may still change the kind, as bits 2 and
		// 3 of byte 3 do.
		EXPECT_EQ(lin->kind == LINMessageKind::Error, c.countsAsError);
		// The record's transmit bit is a LIN status flag, not the frame's.
		EXPECT_FALSE(lin->transmitted);
		EXPECT_FALSE(lin->error);
	}
}

// The timestamp keeps all 64 bits, low byte first from byte 16, so 0xF8 ends up on top. Bytes 14
// and 15 hold 0x1234 but the description stays 0. A record one byte short of 24 gives null, as
// does an empty one.
TEST(HardwareLINPacketDecode, TimestampDescriptionAndShortRecord) {
	auto record = TwoByteRecord(0xFC);
	testing::Fill(record, 14, {0x34, 0x12, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8});
	auto lin = HardwareLINPacket::DecodeToMessage(record);
	ASSERT_NE(lin, nullptr);
	EXPECT_EQ(lin->timestamp, 0xF807060504030201u);
	EXPECT_EQ(lin->description, 0);

	record.pop_back();
	EXPECT_EQ(HardwareLINPacket::DecodeToMessage(record), nullptr);
	EXPECT_EQ(HardwareLINPacket::DecodeToMessage({}), nullptr);
}

// Leaves protectedId and checksum alone, because the encoder fills them in.
LINMessage Message(LINMessageKind kind, Bytes data, uint16_t description = 0) {
	LINMessage message;
	message.network = Network(Network::NetID::LIN_01);
	message.id = 0x10;
	message.kind = kind;
	message.data = std::move(data);
	message.description = description;
	return message;
}

// Byte 1 joins kind flags with a count: 3 for description and protected identifier, plus n + 1 for
// n data bytes and their checksum. Two bytes with a header give 0x80 + 6 = 0x86. The count
// includes the data even for kinds that do not send it, as 0x26 shows. The description goes high
// byte first. A record of odd size gets a closing 0x41 to make it even: header only is 5 + 1
// bytes, while 01 02 with its checksum makes 8 and needs none.
TEST(HardwareLINPacketEncode, Records) {
	struct Case {
		std::string name;
		LINMessage message;
		Bytes record;
	};
	std::vector<Case> cases = {
	    {"header only", Message(LINMessageKind::HeaderOnly, {}), {0x00, 0x83, 0x00, 0x00, 0x50, 0x41}},
	    {"header and data",
	     Message(LINMessageKind::HeaderAndData, {0x01, 0x02}, 0x1234),
	     {0x00, 0x86, 0x12, 0x34, 0x50, 0x01, 0x02, 0xFC}},
	    {"data only", Message(LINMessageKind::DataOnly, {0x01}), {0x00, 0x05, 0x00, 0x00, 0x50, 0x01, 0xFE, 0x41}},
	    {"flag 0x20", Message(LINMessageKind::HeaderFlag20, {}), {0x00, 0x23, 0x00, 0x00, 0x50, 0x41}},
	    {"flag 0x20 sends no data",
	     Message(LINMessageKind::HeaderFlag20, {0x01, 0x02}),
	     {0x00, 0x26, 0x00, 0x00, 0x50, 0x41}},
	    {"header without flags", Message(LINMessageKind::HeaderNoFlags, {}), {0x00, 0x03, 0x00, 0x00, 0x50, 0x41}},
	    {"error", Message(LINMessageKind::Error, {0x01}), {0x00, 0x05, 0x00, 0x00, 0x50, 0x41}},
	    {"eight data bytes",
	     Message(LINMessageKind::HeaderAndData, {1, 2, 3, 4, 5, 6, 7, 8}),
	     {0x00, 0x8C, 0x00, 0x00, 0x50, 1, 2, 3, 4, 5, 6, 7, 8, 0xDB}},
	};
	{
		auto m = Message(LINMessageKind::HeaderAndData, {0x01, 0x02});
		m.enhancedChecksum = true;
		cases.push_back({"enhanced checksum", m, {0x00, 0x86, 0x00, 0x00, 0x50, 0x01, 0x02, 0xAC}});
	}
	// Not const, since the encoder writes the protected identifier and the checksum back into the
	// message.
	for (auto& c : cases) {
		SCOPED_TRACE(c.name);
		ReportLog log;
		Bytes out;
		EXPECT_TRUE(HardwareLINPacket::EncodeFromMessage(c.message, out, log.reporter()));
		EXPECT_EQ(out, c.record);
		EXPECT_EQ(c.message.protectedId, 0x50);
		EXPECT_TRUE(log.events.empty());
	}
}

// A checksum set by the caller does not survive: 0x77 is neither sent nor kept, so the message
// afterwards agrees with the bytes produced.
TEST(HardwareLINPacketEncode, StoresTheChecksumItSends) {
	auto m = Message(LINMessageKind::HeaderAndData, {0x01, 0x02});
	m.checksum = 0x77;
	Bytes out;
	ASSERT_TRUE(HardwareLINPacket::EncodeFromMessage(m, out, {}));
	EXPECT_EQ(m.checksum, 0xFC);
}

// Eight data bytes are the most a message may have. A refusal writes no output and reports exactly
// one error.
TEST(HardwareLINPacketEncode, Refusals) {
	struct Case {
		std::string name;
		LINMessage message;
		APIEvent::Type event;
	};
	const std::vector<Case> cases = {
	    {"kind not set", Message(LINMessageKind::NotSet, {0x01}), APIEvent::Type::RequiredParameterNull},
	    {"nine data bytes", Message(LINMessageKind::HeaderAndData, Bytes(9, 0)),
	     APIEvent::Type::MessageMaxLengthExceeded},
	};
	// Copied for each row, because the table is const and the encoder needs a message it can
	// modify.
	for (auto c : cases) {
		SCOPED_TRACE(c.name);
		ReportLog log;
		Bytes out;
		EXPECT_FALSE(HardwareLINPacket::EncodeFromMessage(c.message, out, log.reporter()));
		EXPECT_TRUE(out.empty());
		ASSERT_EQ(log.events.size(), 1u);
		EXPECT_EQ(log.events[0].first, c.event);
		EXPECT_EQ(log.events[0].second, APIEvent::Severity::Error);
	}
}

} // namespace
} // namespace velnor
