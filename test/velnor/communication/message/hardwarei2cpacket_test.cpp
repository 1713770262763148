/*
 * Checks the I2C codec in both directions. I2CRecord builds receive records, a 28-byte header
 * followed by control bytes and then data bytes, and the decode tests vary its counts, flags and
 * network index. Transfer builds messages for the encoder, whose output has an 8-byte head before
 * the same two groups of bytes. The last test joins the two by copying the encoder's address bytes
 * into a receive record and decoding that.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/hardwarei2cpacket.h"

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
using NetID = Network::NetID;

// A receive record with `control` control bytes in a transfer of `following` bytes, of `size` bytes in all.
Bytes I2CRecord(size_t control, size_t following, size_t size) {
	// The control count starts at bit 1 of byte 2, because bit 0 is a separate flag. A count of
	// 128 would give 0 in byte 2 and 1 in byte 3.
	auto record = MakeRecord(size);
	record[2] = uint8_t(control << 1);
	record[3] = uint8_t(control >> 7);
	record[26] = uint8_t(following);
	record[27] = uint8_t(following >> 8);
	return record;
}

TEST(HardwareI2CPacketDecode, ByteCountsMustMatchTheRecord) {
	struct Case {
		std::string name;
		Bytes record;
		bool decodes;
	};
	// The record must be exactly 28 bytes plus the announced transfer, which holds at least one
	// byte. The control bytes come out of that transfer, and what remains may be 1024 data bytes
	// at most: 1025 with one control byte passes, 1026 does not.
	const std::vector<Case> cases = {
	    {"nothing after the header", I2CRecord(0, 0, 28), false},
	    {"control bytes only", I2CRecord(2, 2, 30), true},
	    {"more control bytes than the transfer", I2CRecord(3, 2, 30), false},
	    {"1024 data bytes", I2CRecord(1, 1025, 28 + 1025), true},
	    {"1025 data bytes", I2CRecord(1, 1026, 28 + 1026), false},
	    {"one byte too many", I2CRecord(1, 3, 32), false},
	    {"one byte short", I2CRecord(1, 3, 30), false},
	    {"under the header", Bytes(27, 0), false},
	    {"empty", {}, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(HardwareI2CPacket::DecodeToMessage(c.record) != nullptr, c.decodes);
	}
}

TEST(HardwareI2CPacketDecode, FieldsNetworkAndTime) {
	auto record = I2CRecord(2, 5, 33);
	// Address 0x2A5, ten-bit, bit 11 and read (bit 12) set; bits 13..15 are not read.
	record[0] = 0xA5;
	// The low two bits of 0xFE are address bits 8 and 9, so the address is 0x200 + 0xA5.
	record[1] = 0xFE;
	// Setting bit 0 by OR keeps the control count of 2 in the bits above it.
	record[2] |= 0x01;
	record[4] = 0xF5;
	record[14] = 0x34;
	record[15] = 0x12;
	testing::Fill(record, 16, {1, 0, 0, 0, 0, 0, 0, 0x80});
	record[24] = 53;
	testing::Fill(record, 28, {0xC0, 0xC1, 0xD0, 0xD1, 0xD2});

	const auto message = HardwareI2CPacket::DecodeToMessage(record);
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->type, Message::Type::Frame);
	EXPECT_EQ(message->network.getNetID(), NetID::I2C_01);
	EXPECT_EQ(message->network.getType(), Network::Type::I2C);
	EXPECT_EQ(message->address, 0x2A5);
	EXPECT_TRUE(message->isTenBitAddress);
	EXPECT_EQ(message->recordByte1Bit3, 1);
	EXPECT_EQ(message->direction, I2CMessage::Direction::Read);
	EXPECT_TRUE(message->recordByte2Bit0);
	// 0xF5: bits 0, 2 and 4 of the five.
	EXPECT_TRUE(message->recordByte4Bit0);
	EXPECT_FALSE(message->recordByte4Bit1);
	EXPECT_TRUE(message->recordByte4Bit2);
	EXPECT_FALSE(message->recordByte4Bit3);
	EXPECT_TRUE(message->recordByte4Bit4);
	EXPECT_EQ(message->recordWord14, 0x1234);
	// Bit 63 cleared, no tick scaling.
	EXPECT_EQ(message->timestamp, 1u);
	// The first two of the five bytes are control bytes, the rest data. The general `data` field
	// stays empty for I2C.
	EXPECT_THAT(message->controlBytes, ElementsAre(0xC0, 0xC1));
	EXPECT_THAT(message->dataBytes, ElementsAre(0xD0, 0xD1, 0xD2));
	EXPECT_THAT(message->data, IsEmpty());
}

TEST(HardwareI2CPacketDecode, NetworkByScriptEngineIndex) {
	struct Case {
		uint8_t index;
		NetID netid;
	};
	// An index with no known network still decodes and gives INVALID, and index 0 gives a network
	// that is not I2C, so a non-null message does not prove an I2C network.
	const Case cases[] = {{53, NetID::I2C_01},  {56, NetID::I2C_04},   {0, NetID::DWCAN_01},
	                      {74, NetID::INVALID}, {101, NetID::INVALID}, {255, NetID::INVALID}};
	for (const auto& c : cases) {
		SCOPED_TRACE(int(c.index));
		auto record = I2CRecord(0, 1, 29);
		record[24] = c.index;
		const auto message = HardwareI2CPacket::DecodeToMessage(record);
		ASSERT_NE(message, nullptr);
		EXPECT_EQ(message->network.getNetID(), c.netid);
	}
}

I2CMessage Transfer(uint16_t address, bool tenBit, I2CMessage::Direction direction) {
	I2CMessage message;
	message.address = address;
	message.isTenBitAddress = tenBit;
	message.direction = direction;
	message.recordWord14 = 0xBEEF;
	message.controlBytes = {0x10};
	message.dataBytes = {0xAA, 0xBB};
	return message;
}

TEST(HardwareI2CPacketEncode, Records) {
	using Direction = I2CMessage::Direction;
	struct Case {
		std::string name;
		I2CMessage message;
		Bytes expected;
	};
	// recordWord14 is sent high byte first, although a receive record has it low byte first. The
	// address is low byte first, with flags in its high byte: 0x04 for ten-bit and 0x10 for read,
	// so a ten-bit read of 0x2A5 gives 0x02 + 0x04 + 0x10 = 0x16.
	const std::vector<Case> cases = {
	    {"seven-bit write",
	     Transfer(0x50, false, Direction::Write),
	     {0x01, 0x00, 0x02, 0x00, 0xBE, 0xEF, 0x50, 0x00, 0x10, 0xAA, 0xBB}},
	    {"seven-bit read",
	     Transfer(0x50, false, Direction::Read),
	     {0x01, 0x00, 0x02, 0x00, 0xBE, 0xEF, 0x50, 0x10, 0x10, 0xAA, 0xBB}},
	    {"ten-bit write",
	     Transfer(0x2A5, true, Direction::Write),
	     {0x01, 0x00, 0x02, 0x00, 0xBE, 0xEF, 0xA5, 0x06, 0x10, 0xAA, 0xBB}},
	    {"ten-bit read",
	     Transfer(0x2A5, true, Direction::Read),
	     {0x01, 0x00, 0x02, 0x00, 0xBE, 0xEF, 0xA5, 0x16, 0x10, 0xAA, 0xBB}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// The byte has to remain in front, because this encoder appends to `out`.
		Bytes out = {0x99};
		ReportLog log;
		ASSERT_TRUE(HardwareI2CPacket::EncodeFromMessage(c.message, out, log.reporter()));
		EXPECT_THAT(out, ElementsAreArray(testing::Concat({{0x99}, c.expected})));
		EXPECT_THAT(log.events, IsEmpty());
	}
}

TEST(HardwareI2CPacketEncode, DataLimitAndEmptyTransfer) {
	auto message = Transfer(0x50, false, I2CMessage::Direction::Write);
	message.dataBytes = Counting(1024, 0);
	Bytes out;
	// Also shows that encoding works with a null reporter.
	EXPECT_TRUE(HardwareI2CPacket::EncodeFromMessage(message, out, nullptr));
	EXPECT_EQ(out.size(), 8u + 1 + 1024);

	struct Case {
		std::string name;
		Bytes control;
		Bytes data;
		APIEvent::Type event;
	};
	const std::vector<Case> cases = {
	    {"1025 data bytes", {0x10}, Bytes(1025, 0), APIEvent::Type::I2CMessageExceedsMaxLength},
	    {"no bytes at all", {}, {}, APIEvent::Type::RequiredParameterNull},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		message.controlBytes = c.control;
		message.dataBytes = c.data;
		ReportLog log;
		// A refusal must leave the earlier content of `out` unchanged.
		out = {0x99};
		EXPECT_FALSE(HardwareI2CPacket::EncodeFromMessage(message, out, log.reporter()));
		EXPECT_THAT(out, ElementsAre(0x99));
		EXPECT_THAT(log.events, ElementsAre(Pair(c.event, APIEvent::Severity::Error)));
	}
}

// What the encoder writes in bytes 6..7 reads back in the receive layout.
TEST(HardwareI2CPacket, TransmitAddressBytesReadAsAReceiveRecord) {
	auto message = Transfer(0x2A5, true, I2CMessage::Direction::Read);
	Bytes out;
	ASSERT_TRUE(HardwareI2CPacket::EncodeFromMessage(message, out, nullptr));
	auto record = I2CRecord(1, 3, 31);
	// `out` was empty before encoding, so indexes 6 and 7 are the address bytes of the head, 0xA5
	// and 0x16. A receive record has the same pair at 0 and 1.
	record[0] = out[6];
	record[1] = out[7];
	const auto decoded = HardwareI2CPacket::DecodeToMessage(record);
	ASSERT_NE(decoded, nullptr);
	EXPECT_EQ(decoded->address, 0x2A5);
	EXPECT_TRUE(decoded->isTenBitAddress);
	EXPECT_EQ(decoded->direction, I2CMessage::Direction::Read);
}

} // namespace
} // namespace velnor
