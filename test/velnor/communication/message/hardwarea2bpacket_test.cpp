/*
 * Checks the A2B record layouts, which differ by direction. A received record has a 28-byte header
 * with flags, a word and a timestamp before the samples; a sent one has only six bytes before
 * them. Decoding needs at least one sample byte, and encoding must overwrite whatever the output
 * buffer held.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/hardwarea2bpacket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velnor {
namespace {

using testing::Bytes;
using testing::Counting;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::MakeRecord;

TEST(HardwareA2BPacketDecode, NeedsOneByteAfterTheHeader) {
	EXPECT_EQ(HardwareA2BPacket::DecodeToMessage(MakeRecord(28)), nullptr);
	EXPECT_EQ(HardwareA2BPacket::DecodeToMessage({}), nullptr);
	const auto message = HardwareA2BPacket::DecodeToMessage(MakeRecord(29, {{28, 0x5A}}));
	ASSERT_NE(message, nullptr);
	EXPECT_THAT(message->data, ElementsAre(0x5A));
}

TEST(HardwareA2BPacketDecode, FieldsTimestampAndSamples) {
	// The set bits around the tested ones would show a flag read from the wrong place. The word at
	// byte 4 is low byte first.
	auto record = MakeRecord(28, {{0, 0x9C}, {1, 0xFF}, {2, 0xF5}, {3, 0xFF}, {4, 0x34}, {5, 0x12}});
	// Ticks 0x0ABC'5566'77889900 with the codec flag nibble set above them.
	testing::Fill(record, 16, {0x00, 0x99, 0x88, 0x77, 0x66, 0x55, 0xBC, 0xFA});
	record = testing::Concat({record, Counting(300, 0)});

	const auto message = HardwareA2BPacket::DecodeToMessage(record);
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->type, Message::Type::Frame);
	EXPECT_EQ(message->network.getNetID(), Network::NetID::INVALID);
	EXPECT_EQ(message->recordByte0, 0x9C);
	EXPECT_TRUE(message->recordByte1Bit0);
	// 0xF5: bits 0 and 2 of the low nibble.
	EXPECT_TRUE(message->recordByte2Bit0);
	EXPECT_FALSE(message->recordByte2Bit1);
	EXPECT_TRUE(message->recordByte2Bit2);
	EXPECT_FALSE(message->recordByte2Bit3);
	EXPECT_EQ(message->recordWord4, 0x1234);
	EXPECT_EQ(message->timestamp, 0x0ABC556677889900u);
	EXPECT_EQ(message->description, 0);
	EXPECT_FALSE(message->transmitted);
	EXPECT_THAT(message->data, ElementsAreArray(Counting(300, 0)));
}

TEST(HardwareA2BPacketEncode, RecordReplacesWhatTheOutputHeld) {
	A2BMessage message;
	message.description = 0x1234;
	message.data = Counting(300, 7);
	struct Case {
		const char* name;
		Bytes out;
	};
	// The old contents are 0xEE, which neither the header nor the start of the samples contains,
	// so leftovers would be noticed.
	const Case cases[] = {{"empty", {}}, {"longer", Bytes(1000, 0xEE)}, {"shorter", Bytes(3, 0xEE)}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Bytes out = c.out;
		ASSERT_TRUE(HardwareA2BPacket::EncodeFromMessage(message, out, nullptr));
		ASSERT_EQ(out.size(), 306u);
		// The two 16-bit fields use opposite byte orders: the length 300 is 0x2C, 0x01, but the
		// description 0x1234 goes out high byte first.
		EXPECT_THAT(Bytes(out.begin(), out.begin() + 6), ElementsAre(0x00, 0x00, 0x2C, 0x01, 0x12, 0x34));
		EXPECT_THAT(Bytes(out.begin() + 6, out.end()), ElementsAreArray(message.data));
	}

	// The length field keeps only the low 16 bits.
	message.data.assign(0x10002, 0);
	Bytes out;
	ASSERT_TRUE(HardwareA2BPacket::EncodeFromMessage(message, out, nullptr));
	EXPECT_THAT(Bytes(out.begin(), out.begin() + 4), ElementsAre(0x00, 0x00, 0x02, 0x00));
}

} // namespace
} // namespace velnor
