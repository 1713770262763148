/*
 * Checks the MDIO codec in both directions against hand-built bytes. For decoding, MDIORecord
 * builds one 28-byte record in which just the start code varies, and the cases show how that code
 * changes the reading of the address fields. For encoding, Access fills a message and the result
 * is compared with literal bytes, whose layout differs from that of the decoded record. A refused
 * decode gives a null message; a refused encode gives false, an unchanged buffer and a reported
 * event.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/hardwaremdiopacket.h"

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
using ::testing::Pair;
using testing::ReportLog;
using Clause = MDIOMessage::Clause;
using Direction = MDIOMessage::Direction;

// PHY 3, the given start code, read, bit 10 and device address 0x15 in bits 11..15; register bytes 34 12.
Bytes MDIORecord(uint8_t clauseBits) {
	// Bytes 0 and 1 act as one little-endian word. For start code 1, byte 0 is 0x03 | 0x20 | 0x80
	// = 0xA3 and the word is 0xADA3: the low five bits give PHY 3, bit 7 means read, and 0xAD >> 3
	// gives 0x15. Byte 24 holds 75, the index that the network tests pair with MDIO_01.
	auto record = MakeRecord(28, {{0, uint8_t(0x03 | (clauseBits << 5) | 0x80)},
	                              {1, 0xAD},
	                              {2, 0xD5},
	                              {4, 0x34},
	                              {5, 0x12},
	                              {6, 0xCD},
	                              {7, 0xAB},
	                              {14, 0x78},
	                              {15, 0x56},
	                              {24, 75}});
	// The decoded timestamp is 9, so the top bit of the last byte has to be kept out of the value.
	testing::Fill(record, 16, {9, 0, 0, 0, 0, 0, 0, 0x80});
	return record;
}

TEST(HardwareMDIOPacketDecode, ClausesAndFields) {
	struct Case {
		std::string name;
		uint8_t clauseBits;
		uint8_t devAddress;
		uint16_t regAddress;
	};
	// Start code 0 takes the whole register word and the device address. The others mask the
	// register to five bits, 0x1234 & 0x1F = 0x14, and report device address 0 although the record
	// holds 0x15.
	const std::vector<Case> cases = {
	    {"clause 45", 0, 0x15, 0x1234},
	    {"clause 22", 1, 0, 0x14},
	    // Start codes 2 and 3 stay as they are and read like Clause 22.
	    {"start code 2", 2, 0, 0x14},
	    {"start code 3", 3, 0, 0x14},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const auto message = HardwareMDIOPacket::DecodeToMessage(MDIORecord(c.clauseBits));
		ASSERT_NE(message, nullptr);
		EXPECT_EQ(message->type, Message::Type::Frame);
		EXPECT_EQ(message->network.getNetID(), Network::NetID::MDIO_01);
		EXPECT_EQ(uint8_t(message->clause), c.clauseBits);
		EXPECT_EQ(message->phyAddress, 3);
		EXPECT_EQ(message->direction, Direction::Read);
		EXPECT_TRUE(message->recordByte1Bit2);
		EXPECT_EQ(message->devAddress, c.devAddress);
		EXPECT_EQ(message->regAddress, c.regAddress);
		// 0xD5: bits 0, 2, 4 and 6.
		EXPECT_TRUE(message->recordByte2Bit0);
		EXPECT_FALSE(message->recordByte2Bit1);
		EXPECT_TRUE(message->recordByte2Bit2);
		EXPECT_FALSE(message->recordByte2Bit3);
		EXPECT_TRUE(message->recordByte2Bit4);
		EXPECT_FALSE(message->recordByte2Bit5);
		EXPECT_TRUE(message->recordByte2Bit6);
		EXPECT_EQ(message->description, 0x5678);
		EXPECT_EQ(message->timestamp, 9u);
		EXPECT_THAT(message->data, ElementsAre(0xCD, 0xAB));
	}
}

TEST(HardwareMDIOPacketDecode, OnlyTheBareHeaderIsARecord) {
	auto trailing = MDIORecord(0);
	// The record is valid apart from this byte, so the refusal comes from it alone.
	trailing[26] = 1;
	EXPECT_EQ(HardwareMDIOPacket::DecodeToMessage(trailing), nullptr);
	auto longer = MDIORecord(0);
	longer.push_back(0);
	EXPECT_EQ(HardwareMDIOPacket::DecodeToMessage(longer), nullptr);
	EXPECT_EQ(HardwareMDIOPacket::DecodeToMessage(Bytes(27, 0)), nullptr);
	EXPECT_EQ(HardwareMDIOPacket::DecodeToMessage({}), nullptr);
}

MDIOMessage Access(Clause clause, Direction direction, uint8_t phy, uint8_t dev, uint16_t reg, Bytes value) {
	MDIOMessage message;
	message.clause = clause;
	message.direction = direction;
	message.phyAddress = phy;
	message.devAddress = dev;
	message.regAddress = reg;
	message.data = std::move(value);
	return message;
}

TEST(HardwareMDIOPacketEncode, Records) {
	// Too wide on purpose: PHY 0x3F is cut to 0x1F, register 0xFFFF to 0x1F and the device address
	// to 0. The description goes out high byte first, unlike the register.
	auto described = Access(Clause::Clause22, Direction::Write, 0x3F, 0x1F, 0xFFFF, {0x01});
	described.description = 0x1234;
	struct Case {
		std::string name;
		MDIOMessage message;
		Bytes expected;
	};
	// Byte 2 is 2 for a read and 1 for a write; byte 3 is 0 for Clause 45 and 1 for the rest. PHY,
	// device address, register (low byte first) and the value follow.
	const std::vector<Case> cases = {
	    {"clause 22 read",
	     Access(Clause::Clause22, Direction::Read, 1, 0, 2, {}),
	     {0x00, 0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0x00}},
	    {"clause 45 write",
	     Access(Clause::Clause45, Direction::Write, 3, 1, 0x1234, {0xCD, 0xAB}),
	     {0x00, 0x00, 0x01, 0x00, 0x03, 0x01, 0x34, 0x12, 0xCD, 0xAB}},
	    // Clause 22 sends no device address and only five register bits.
	    {"clause 22 masks", described, {0x12, 0x34, 0x01, 0x01, 0x1F, 0x00, 0x1F, 0x00, 0x01}},
	    {"start code 3 as clause 22",
	     Access(Clause(3), Direction::Read, 1, 5, 0x22, {}),
	     {0x00, 0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0x00}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// The byte already in the buffer must still be there afterwards, because this encoder
		// appends.
		Bytes out = {0x99};
		ASSERT_TRUE(HardwareMDIOPacket::EncodeFromMessage(c.message, out, nullptr));
		EXPECT_THAT(out, ElementsAreArray(testing::Concat({{0x99}, c.expected})));
	}
}

TEST(HardwareMDIOPacketEncode, ValueOfThreeBytesIsRefused) {
	ReportLog log;
	Bytes out = {0x99};
	EXPECT_FALSE(HardwareMDIOPacket::EncodeFromMessage(Access(Clause::Clause22, Direction::Write, 1, 0, 2, {1, 2, 3}),
	                                                   out, log.reporter()));
	EXPECT_THAT(out, ElementsAre(0x99));
	EXPECT_THAT(log.events, ElementsAre(Pair(APIEvent::Type::MDIOMessageExceedsMaxLength, APIEvent::Severity::Error)));
}

} // namespace
} // namespace velnor
