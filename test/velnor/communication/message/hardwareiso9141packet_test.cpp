/*
 * Checks both directions of the ISO9141 packet codec: messages cut into device packets, and
 * 24-byte device records joined into one message. For encoding, KLine builds a message, encode
 * runs the encoder and cuts its output apart by the length fields, and the tests compare raw
 * bytes. For decoding, ISORecord builds records that a Decoder takes one at a time, returning null
 * until the record marked last completes a message. The decoder holds the half-built message
 * between calls, so the order of records matters and each reassembly test creates its own decoder.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/hardwareiso9141packet.h"
#include "velnor/communication/packetizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace velnor {
namespace {

using testing::Bytes;
using testing::Counting;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::MakeRecord;
using ::testing::Pair;
using testing::ReportLog;
using ::testing::SizeIs;
using NetID = Network::NetID;

class ISO9141EncodeTest : public ::testing::Test {
protected:
	// Declared before packetizer: members are initialised in declaration order, and packetizer's
	// initialiser calls log.reporter().
	ReportLog log;
	Packetizer packetizer{log.reporter()};

	// encode walks packets that lie back to back. With its sync byte the short packet below has 15
	// bytes, an odd size that padding could stretch beyond what its length field says.
	ISO9141EncodeTest() { packetizer.padToEven = false; }

	// The packets of the output, each without its sync byte; their length
	// fields say where one ends.
	std::vector<Bytes> encode(const ISO9141Message& message) {
		// The marker byte shows that a successful encode replaces old content: if it appended, the
		// first sync check would meet 0xEE instead of 0xAA.
		Bytes out = {0xEE};
		EXPECT_TRUE(HardwareISO9141Packet::EncodeFromMessage(message, out, log.reporter(), packetizer));
		std::vector<Bytes> packets;
		size_t at = 0;
		while (at + 4 <= out.size()) {
			EXPECT_EQ(out[at], 0xAA);
			// Little-endian, and one more than the packet's size with its sync byte. A field of
			// 0x0010 puts the end 15 bytes on: the sync byte and the 14 bytes listed in
			// ShortMessageIsOnePacket.
			const size_t length = out[at + 2] | (out[at + 3] << 8);
			const size_t end = at + length - 1;
			EXPECT_LE(end, out.size());
			// EXPECT_LE only records a failure and goes on, so std::min keeps the copy inside the
			// buffer when a length overshoots.
			packets.emplace_back(out.begin() + at + 1, out.begin() + std::min(end, out.size()));
			at = end;
		}
		// Fewer than four leftover bytes end the loop silently; this is where they are noticed.
		EXPECT_EQ(at, out.size());
		return packets;
	}
};

// The three header bytes take up room in the first packet only.
ISO9141Message KLine(NetID netid, Bytes data) {
	ISO9141Message message;
	message.network = Network(netid);
	message.header = {0x68, 0x6A, 0xF1};
	message.data = std::move(data);
	return message;
}

// With n header and data bytes in the piece, here 3 + 2 = 5, byte 5 is (n + 3) * 16 plus the
// NetID, 0x80 + 9 = 0x89, and the low nibble of byte 6 is n + 2 = 7.
TEST_F(ISO9141EncodeTest, ShortMessageIsOnePacket) {
	const auto packets = encode(KLine(NetID::ISO9141_01, {0x01, 0x00}));
	EXPECT_THAT(packets, ElementsAre(ElementsAre(0x0C, 0x10, 0x00, 0x09, 0x00, 0x89, 0x07, 0x00, 0x00, 0x68, 0x6A, 0xF1,
	                                             0x01, 0x00)));
	EXPECT_THAT(log.events, IsEmpty());
}

// The first packet takes 3 header and 9 data bytes, which leaves 11 for the second. Byte 5 of the
// second is (11 + 3) * 16 + 9 = 0xE9 and byte 6 is 11 + 2 = 0x0D. In the first, byte 6 is 12 + 2 =
// 0x0E plus 0x40 because more follows. The description goes high byte first in both.
TEST_F(ISO9141EncodeTest, LongMessagesAreSplit) {
	const auto data = Counting(20, 0x30);
	auto message = KLine(NetID::ISO9141_01, data);
	message.description = 0xABCD;
	const auto packets = encode(message);
	ASSERT_THAT(packets, SizeIs(2));
	EXPECT_EQ(packets[0].size(), 12u + 9);
	EXPECT_THAT(Bytes(packets[0].begin() + 5, packets[0].begin() + 12),
	            ElementsAre(0xF9, 0x4E, 0xAB, 0xCD, 0x68, 0x6A, 0xF1));
	EXPECT_THAT(Bytes(packets[0].begin() + 12, packets[0].end()), ElementsAreArray(Counting(9, 0x30)));
	// Later pieces carry no header.
	EXPECT_EQ(packets[1].size(), 9u + 11);
	EXPECT_THAT(Bytes(packets[1].begin() + 5, packets[1].begin() + 9), ElementsAre(0xE9, 0x0D, 0xAB, 0xCD));
	EXPECT_THAT(Bytes(packets[1].begin() + 9, packets[1].end()), ElementsAreArray(Counting(11, 0x39)));
}

// The first piece takes up to 9 data bytes, later ones up to 12. So 21 bytes fit in two packets
// and 22 need a third; 4200 bytes fill 350 packets with 9 + 349 * 12 = 4197 and put the last 3 in
// another. A message without data still gives one packet.
TEST_F(ISO9141EncodeTest, PieceCounts) {
	struct Case {
		size_t bytes;
		size_t packets;
	};
	const Case cases[] = {{0, 1}, {9, 1}, {10, 2}, {21, 2}, {22, 3}, {4200, 351}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.bytes);
		const auto data = Counting(c.bytes, 0);
		const auto packets = encode(KLine(NetID::ISO9141_02, data));
		ASSERT_THAT(packets, SizeIs(c.packets));
		Bytes joined;
		for (size_t i = 0; i < packets.size(); i++) {
			// Nine bytes stand before the payload, and the first packet has the three header bytes
			// on top.
			const size_t offset = i == 0 ? 12 : 9;
			joined.insert(joined.end(), packets[i].begin() + offset, packets[i].end());
			// Bit 6 of the length byte: more than a piece's worth remains.
			const bool last = i + 1 == packets.size();
			EXPECT_EQ((packets[i][6] & 0x40) != 0, !last) << "piece " << i;
		}
		EXPECT_EQ(joined, data);
	}
}

// NetID 41 is 0x29, so its upper part spills into the length nibble: 0x80 + 0x29 = 0xA9, where the
// low nibble alone would give 0x89.
TEST_F(ISO9141EncodeTest, HighNetIDsAddToTheLengthNibble) {
	const auto packets = encode(KLine(NetID::ISO9141_03, {0x01, 0x00}));
	ASSERT_THAT(packets, SizeIs(1));
	// ((2 + 8) * 16 + 9) mod 256: the device expects the NetID added whole.
	EXPECT_EQ(packets[0][5], 0xA9);
	EXPECT_THAT(Bytes(packets[0].begin() + 3, packets[0].begin() + 5), ElementsAre(41, 0));
}

// The 4201 data bytes are one more than a plain message may have, yet encoding succeeds: with
// either flag set, the data is neither sent nor held to the limit. Byte 5 still counts the three
// header bytes, (3 + 3) * 16 + 9 = 0x69, and byte 6 is 3 + 2 = 5 plus 0x80 for flag A and 0x20 for
// flag B.
TEST_F(ISO9141EncodeTest, ControlFlagsSendNeitherHeaderNorData) {
	struct Case {
		std::string name;
		bool a;
		bool b;
		uint8_t lengthByte;
	};
	const std::vector<Case> cases = {{"A", true, false, 0x85}, {"B", false, true, 0x25}, {"both", true, true, 0xA5}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto message = KLine(NetID::ISO9141_01, Counting(4201, 0));
		message.controlFlagA = c.a;
		message.controlFlagB = c.b;
		const auto packets = encode(message);
		ASSERT_THAT(packets, SizeIs(1));
		EXPECT_THAT(packets[0], ElementsAre(0x0C, 0x0B, 0x00, 0x09, 0x00, 0x69, c.lengthByte, 0x00, 0x00));
	}
}

// The limit is 4200 bytes, which PieceCounts encodes successfully. A refusal reports one error and
// must keep what the caller's buffer held.
TEST_F(ISO9141EncodeTest, TooLongIsRefusedAndLeavesTheOutput) {
	Bytes out = {0xEE};
	EXPECT_FALSE(HardwareISO9141Packet::EncodeFromMessage(KLine(NetID::ISO9141_01, Bytes(4201, 0)), out, log.reporter(),
	                                                      packetizer));
	EXPECT_THAT(out, ElementsAre(0xEE));
	EXPECT_THAT(log.events, ElementsAre(Pair(APIEvent::Type::MessageMaxLengthExceeded, APIEvent::Severity::Error)));
}

// A receive record of `length` message bytes whose values tell their place:
// bytes 1..8 at 6..13, bytes 9..12 at 0, 2, 3 and 5.
Bytes ISORecord(uint8_t length, bool last, uint8_t first = 0x10) {
	auto record = MakeRecord(24);
	for (size_t i = 0; i < 8; i++)
		record[6 + i] = uint8_t(first + i);
	record[0] = uint8_t(first + 8);
	record[2] = uint8_t(first + 9);
	record[3] = uint8_t(first + 10);
	record[5] = uint8_t(first + 11);
	// The length stays below 0x10, clear of the 0x20 bit that marks the last record of a message.
	record[4] = uint8_t(length | (last ? 0x20 : 0));
	return record;
}

TEST(ISO9141Reassembly, OneRecordMessage) {
	HardwareISO9141Packet::Decoder decoder;
	auto record = ISORecord(5, true);
	record[1] = 0x1F;  // transmitted and the four flags
	record[4] |= 0xC0; // control flag A; bit 7 is not read
	record[14] = 0x34;
	record[15] = 0x12;
	// The timestamp is read low byte first from byte 16. The 0xF0 in the top byte must not reach
	// the result, which stays 7.
	testing::Fill(record, 16, {7, 0, 0, 0, 0, 0, 0, 0xF0});
	const auto message = decoder.decodeToMessage(record);
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->type, Message::Type::Frame);
	EXPECT_THAT(message->header, ElementsAre(0x10, 0x11, 0x12));
	EXPECT_THAT(message->data, ElementsAre(0x13, 0x14));
	EXPECT_TRUE(message->transmitted);
	EXPECT_TRUE(message->controlFlagA);
	EXPECT_FALSE(message->controlFlagB);
	EXPECT_TRUE(message->recordByte1Bit0 && message->recordByte1Bit1 && message->recordByte1Bit2 &&
	            message->recordByte1Bit3);
	EXPECT_EQ(message->description, 0x1234);
	EXPECT_EQ(message->timestamp, 7u);
	// Handing out the finished message also empties the decoder, so the next record opens a new
	// one.
	EXPECT_EQ(decoder.inProgress, nullptr);
}

// Length 3 is all header and gives empty data. Length 9 is the first to need a byte from outside
// 6..13: its 0x18 comes from byte 0.
TEST(ISO9141Reassembly, RecordLengths) {
	struct Case {
		uint8_t length;
		Bytes data; // after the three header bytes
	};
	const Case cases[] = {
	    {3, {}},
	    {8, {0x13, 0x14, 0x15, 0x16, 0x17}},
	    {9, {0x13, 0x14, 0x15, 0x16, 0x17, 0x18}},
	    {12, {0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B}},
	    // Lengths above 12 still give 12 bytes.
	    {15, {0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(int(c.length));
		HardwareISO9141Packet::Decoder decoder;
		const auto message = decoder.decodeToMessage(ISORecord(c.length, true));
		ASSERT_NE(message, nullptr);
		EXPECT_EQ(message->data, c.data);
	}
}

// Only the first record gives up three bytes for the header, so 9 + 12 + 2 = 23 data bytes result.
// The last record has just 2 bytes, which is enough for a continuation but not for a first record.
TEST(ISO9141Reassembly, MessageOverSeveralRecords) {
	HardwareISO9141Packet::Decoder decoder;
	auto first = ISORecord(12, false, 0x10);
	first[16] = 1;
	EXPECT_EQ(decoder.decodeToMessage(first), nullptr);
	EXPECT_EQ(decoder.packetCount, 1u);
	EXPECT_EQ(decoder.decodeToMessage(ISORecord(12, false, 0x40)), nullptr);
	auto last = ISORecord(2, true, 0x80);
	last[16] = 3;
	const auto message = decoder.decodeToMessage(last);
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->data, testing::Concat({Counting(9, 0x13), Counting(12, 0x40), {0x80, 0x81}}));
	// The last record's time stays.
	EXPECT_EQ(message->timestamp, 3u);
}

TEST(ISO9141Reassembly, DroppedMessagesLeaveNoTrace) {
	HardwareISO9141Packet::Decoder decoder;
	// A first record of 2 bytes or fewer is dropped; the next starts anew.
	EXPECT_EQ(decoder.decodeToMessage(ISORecord(2, false)), nullptr);
	EXPECT_EQ(decoder.inProgress, nullptr);
	auto next = decoder.decodeToMessage(ISORecord(4, true, 0x50));
	ASSERT_NE(next, nullptr);
	EXPECT_THAT(next->header, ElementsAre(0x50, 0x51, 0x52));

	// 9 + 40 * 12 = 489 bytes collected; 12 more would pass 500.
	EXPECT_EQ(decoder.decodeToMessage(ISORecord(12, false)), nullptr);
	for (int i = 0; i < 40; i++)
		ASSERT_EQ(decoder.decodeToMessage(ISORecord(12, false)), nullptr);
	ASSERT_NE(decoder.inProgress, nullptr);
	EXPECT_EQ(decoder.inProgress->data.size(), 489u);
	// Null means dropped here, not unfinished: 489 + 12 = 501 is over the limit, so the message is
	// given up although this record is marked last, and the record after it opens a new message.
	EXPECT_EQ(decoder.decodeToMessage(ISORecord(12, true)), nullptr);
	EXPECT_EQ(decoder.inProgress, nullptr);
	next = decoder.decodeToMessage(ISORecord(5, true, 0x60));
	ASSERT_NE(next, nullptr);
	EXPECT_THAT(next->data, ElementsAre(0x63, 0x64));

	// 489 + 11 is exactly 500 and still fits.
	EXPECT_EQ(decoder.decodeToMessage(ISORecord(12, false)), nullptr);
	for (int i = 0; i < 40; i++)
		ASSERT_EQ(decoder.decodeToMessage(ISORecord(12, false)), nullptr);
	next = decoder.decodeToMessage(ISORecord(11, true));
	ASSERT_NE(next, nullptr);
	EXPECT_EQ(next->data.size(), 500u);
}

} // namespace
} // namespace velnor
