/*
 * Checks the SPI codec in both directions. SPIRecord puts payload bytes behind a fixed 33-byte
 * header, and the decoder has to derive the number of 32-bit words from the record size alone.
 * Encoding produces a complete command with an explicit word count, and it replaces what the
 * buffer held instead of appending to it.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/hardwarespipacket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace velnor {
namespace {

using testing::Bytes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::MakeRecord;

Bytes SPIRecord(Bytes words) {
	// Multi-byte fields are low byte first, so bytes 14 and 15 read as 0xABCD. The timestamp is
	// expected to be 5, which means the 0xF0 in byte 23 must not reach it.
	auto record = MakeRecord(
	    33,
	    {{14, 0xCD}, {15, 0xAB}, {16, 0x05}, {23, 0xF0}, {28, 0x11}, {29, 0x22}, {30, 0x33}, {31, 0x44}, {32, 0x99}});
	return testing::Concat({record, words});
}

TEST(HardwareSPIPacketDecode, WordCountsFromTheRecordSize) {
	struct Case {
		std::string name;
		Bytes words;
		std::vector<uint32_t> payload;
	};
	// The word count rounds up: five bytes after the header make (5 + 3) / 4 = 2 words, and the
	// second one is filled up with zeros to 0x000000AA.
	const std::vector<Case> cases = {
	    {"no words", {}, {}},
	    {"two words", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, {0x04030201, 0x08070605}},
	    // The bytes a cut-off last word lacks read as zero; none is read past the record.
	    {"last word of one byte", {0x01, 0x02, 0x03, 0x04, 0xAA}, {0x04030201, 0x000000AA}},
	    {"last word of three bytes", {0xAA, 0xBB, 0xCC}, {0x00CCBBAA}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const auto record = SPIRecord(c.words);
		const auto message = HardwareSPIPacket::DecodeToMessage(record);
		ASSERT_NE(message, nullptr);
		EXPECT_EQ(message->type, Message::Type::Frame);
		EXPECT_EQ(message->recordWord14, 0xABCD);
		EXPECT_EQ(message->timestamp, 5u);
		EXPECT_EQ(message->recordByte28, 0x11);
		EXPECT_EQ(message->recordWord29, 0x3322);
		EXPECT_EQ(message->recordByte31, 0x44);
		EXPECT_THAT(message->payload, ElementsAreArray(c.payload));
		EXPECT_THAT(message->data, IsEmpty());
	}
}

TEST(HardwareSPIPacketDecode, RefusesRecordsOfUpTo32Bytes) {
	EXPECT_EQ(HardwareSPIPacket::DecodeToMessage(MakeRecord(32)), nullptr);
	EXPECT_EQ(HardwareSPIPacket::DecodeToMessage({}), nullptr);
	// 33 bytes are a header without words, the smallest record that decodes.
	EXPECT_NE(HardwareSPIPacket::DecodeToMessage(MakeRecord(33)), nullptr);
}

TEST(HardwareSPIPacketEncode, IsAWholeExtendedCommand) {
	SPIMessage message;
	message.network = Network(Network::NetID::SPI_01);
	message.recordByte28 = 0x11;
	message.recordWord29 = 0x3322;
	message.recordByte31 = 0x44;
	message.recordWord14 = 0xFFFF; // not sent
	message.payload = {0x04030201, 0x08070605};
	// Filled with more bytes than the result has, so leftovers or appended output would show up in
	// the comparison.
	Bytes out(100, 0xEE);
	ASSERT_TRUE(HardwareSPIPacket::EncodeFromMessage(message, out, nullptr));

	// Two words give 43 + 2 * 4 + 1 = 52 bytes. Byte 42 carries the word count, and bytes 38 to 41
	// carry the fields that a received record has at 28 to 31.
	Bytes expected = MakeRecord(52, {{0, 0x0B},
	                                 {1, 0x36},
	                                 {3, 0xF0},
	                                 {4, 0x28},
	                                 {6, 0x2C},
	                                 {10, 0x0D},
	                                 {33, 0x80},
	                                 {34, 0x48},
	                                 {36, 0x0D},
	                                 {38, 0x11},
	                                 {39, 0x22},
	                                 {40, 0x33},
	                                 {41, 0x44},
	                                 {42, 2}});
	testing::Fill(expected, 43, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
	EXPECT_THAT(out, ElementsAreArray(expected));

	// No words: the bare 44-byte record.
	message.payload.clear();
	// The buffer still holds the 52-byte result, so it must shrink. Byte 1 drops from 0x36 to
	// 0x2E, by the eight payload bytes that are gone.
	ASSERT_TRUE(HardwareSPIPacket::EncodeFromMessage(message, out, nullptr));
	ASSERT_EQ(out.size(), 44u);
	EXPECT_THAT(Bytes(out.begin(), out.begin() + 3), ElementsAre(0x0B, 0x2E, 0x00));
	EXPECT_EQ(out[42], 0);
}

} // namespace
} // namespace velnor
