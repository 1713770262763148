/*
 * Checks the decoding of FlexRay receive records into symbols and frames, and that encoding is
 * refused. SymbolRecord and FrameRecord build small records, FullFrameRecord adds header fields,
 * and the tests alter single bytes and compare the message. Null is the result when the record
 * flag in bit 7 of byte 23 is clear, the header or length word is cut off, or the payload does not
 * fit. Length mismatches and CRC errors beyond that still give a message, with the doubtful fields
 * cleared and a status set.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/hardwareflexraypacket.h"

#include <gtest/gtest.h>
#include <string>

namespace velnor {
namespace {

using testing::Bytes;
using testing::MakeRecord;
using testing::ReportLog;

// 0xFFFF in the u16 at 8, where a frame has its TSS length, marks a symbol; its duration in ticks
// follows at 10. A symbol needs no length word, so 24 bytes are enough.
Bytes SymbolRecord(uint16_t ticks) {
	return MakeRecord(24, {{8, 0xFF}, {9, 0xFF}, {10, uint8_t(ticks)}, {11, uint8_t(ticks >> 8)}, {23, 0x80}});
}

// A frame record with `payload` bytes (counting from 0xA0) announced in byte
// 2 and `declared` in the u16 at 26, its header CRC state available.
Bytes FrameRecord(uint8_t payload, uint16_t declared, size_t size) {
	// `payload` has to be even, because bit 0 of byte 2 belongs to the header CRC. A count of 5 in
	// byte 6 is the lowest that makes the header CRC state available.
	auto record = MakeRecord(size, {{2, payload}, {6, 5}, {23, 0x80}});
	// A record cut short keeps what fits of the length word.
	if (size > 26)
		record[26] = uint8_t(declared);
	if (size > 27)
		record[27] = uint8_t(declared >> 8);
	for (size_t i = 28; i < size; i++)
		record[i] = uint8_t(0xA0 + i - 28);
	return record;
}

TEST(HardwareFlexRayPacketDecode, RecordsWithoutAFrame) {
	struct Case {
		std::string name;
		Bytes record;
	};
	auto noFlag = FrameRecord(4, 8, 32);
	noFlag[23] = 0;
	auto symbolNoFlag = SymbolRecord(100);
	// With the other seven bits set, the refusal must come from bit 7 alone.
	symbolNoFlag[23] = 0x7F;
	const std::vector<Case> cases = {
	    {"frame without the record flag", noFlag},
	    {"symbol without the record flag", symbolNoFlag},
	    {"shorter than the header", Bytes(23, 0x80)},
	    {"frame record without its length word", FrameRecord(0, 4, 24)},
	    {"frame record cut inside its length word", FrameRecord(0, 4, 27)},
	    {"payload longer than the record", FrameRecord(4, 8, 31)},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(HardwareFlexRayPacket::DecodeToMessage(c.record), nullptr);
	}
}

TEST(HardwareFlexRayPacketDecode, Symbols) {
	struct Case {
		uint16_t ticks;
		FlexRaySymbol symbol;
	};
	// The values sit on both sides of each boundary: CasMts up to 264 ticks, Unknown from 265 to
	// 480, Wakeup from 481. A tick is 12.5 ns.
	const std::vector<Case> cases = {
	    {0, FlexRaySymbol::CasMts},    {264, FlexRaySymbol::CasMts}, {265, FlexRaySymbol::Unknown},
	    {480, FlexRaySymbol::Unknown}, {481, FlexRaySymbol::Wakeup}, {0xFFFF, FlexRaySymbol::Wakeup},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(c.ticks));
		auto message = HardwareFlexRayPacket::DecodeToMessage(SymbolRecord(c.ticks));
		ASSERT_NE(message, nullptr);
		EXPECT_EQ(message->symbol, c.symbol);
		EXPECT_DOUBLE_EQ(message->frameLength, c.ticks * 12.5e-9);
		EXPECT_EQ(message->channel, 1u);
		EXPECT_EQ(message->tssLength, 0);
	}
	auto message = HardwareFlexRayPacket::DecodeToMessage(SymbolRecord(264));
	ASSERT_NE(message, nullptr);
	EXPECT_DOUBLE_EQ(message->frameLength, 3.3e-6);
}

TEST(HardwareFlexRayPacketDecode, PayloadAndFrameCrc) {
	struct Case {
		std::string name;
		Bytes record;
		Bytes data;
		FlexRayCrcStatus crcStatus;
	};
	auto crcError = FrameRecord(4, 8, 32);
	crcError[7] = 0x10;
	auto shorterWithCrcError = FrameRecord(4, 7, 32);
	shorterWithCrcError[7] = 0x10;
	// The lengths agree when the declared one is the payload plus 4, such as 8 for 4 bytes, yet
	// the record needs room for the payload alone: 28 + 4 = 32. On a mismatch the data is left
	// empty. A longer declared length also makes the CRC status NotAvailable, while a shorter one
	// keeps the status given by bit 4 of byte 7.
	const std::vector<Case> cases = {
	    {"lengths agree", FrameRecord(4, 8, 32), {0xA0, 0xA1, 0xA2, 0xA3}, FlexRayCrcStatus::Ok},
	    {"lengths agree, record longer", FrameRecord(4, 8, 40), {0xA0, 0xA1, 0xA2, 0xA3}, FlexRayCrcStatus::Ok},
	    {"frame CRC error", crcError, {0xA0, 0xA1, 0xA2, 0xA3}, FlexRayCrcStatus::Error},
	    {"no payload", FrameRecord(0, 4, 28), {}, FlexRayCrcStatus::Ok},
	    {"declared longer", FrameRecord(4, 10, 40), {}, FlexRayCrcStatus::NotAvailable},
	    {"declared shorter", FrameRecord(4, 7, 32), {}, FlexRayCrcStatus::Ok},
	    {"declared shorter, CRC error", shorterWithCrcError, {}, FlexRayCrcStatus::Error},
	    {"declared below 4", FrameRecord(0, 0, 28), {}, FlexRayCrcStatus::Ok},
	    {"largest payload", FrameRecord(254, 258, 28 + 254),
	     [] {
		     Bytes data(254);
		     for (size_t i = 0; i < data.size(); i++)
			     data[i] = uint8_t(0xA0 + i);
		     return data;
	     }(),
	     FlexRayCrcStatus::Ok},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto message = HardwareFlexRayPacket::DecodeToMessage(c.record);
		ASSERT_NE(message, nullptr);
		EXPECT_EQ(message->symbol, FlexRaySymbol::None);
		EXPECT_EQ(message->data, c.data);
		EXPECT_EQ(message->crcStatus, c.crcStatus);
		EXPECT_EQ(message->headerCrcStatus, FlexRayCrcStatus::Ok);
	}
}

// Slot 0x5A5, startup, sync, null frame indicator clear, preamble, reserved;
// header CRC 0x5AB, cycle 0x2A, dynamic, channel B; TSS 100 and length 800
// ticks; 4 payload bytes.
Bytes FullFrameRecord() {
	auto record = FrameRecord(4, 8, 32);
	// Slot 0x5A5 is byte 0 plus the low three bits of byte 1. The header CRC is spread over three
	// bytes: bit 0 of byte 2 gives 0x400, byte 5 gives 0x6A << 2 = 0x1A8 and the top two bits of
	// byte 4 give 3, together 0x5AB. The low six bits of byte 4 are the cycle, 0x2A.
	testing::Fill(record, 0, {0xA5, 0xDD, 0x05, 0x00, 0xEA, 0x6A, 0x05, 0x06, 100, 0, 0x20, 0x03});
	// Byte 23 is the top timestamp byte and also holds the record flag. 0x88 keeps the flag set,
	// and the flag is removed from the time, which leaves 0x08.
	testing::Fill(record, 16, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88});
	return record;
}

TEST(HardwareFlexRayPacketDecode, HeaderFields) {
	auto message = HardwareFlexRayPacket::DecodeToMessage(FullFrameRecord());
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->slotId, 0x5A5);
	EXPECT_TRUE(message->startupFrame);
	EXPECT_TRUE(message->syncFrame);
	EXPECT_TRUE(message->nullFrame);
	EXPECT_TRUE(message->payloadPreamble);
	EXPECT_TRUE(message->reservedBit);
	EXPECT_EQ(message->headerCrc, 0x5AB);
	EXPECT_EQ(message->headerCrcStatus, FlexRayCrcStatus::Ok);
	EXPECT_EQ(message->cycle, 0x2A);
	EXPECT_TRUE(message->dynamicFrame);
	EXPECT_EQ(message->channel, 2u);
	EXPECT_DOUBLE_EQ(message->tssLength, 1.25e-6);
	EXPECT_DOUBLE_EQ(message->frameLength, 1e-5);
	EXPECT_EQ(message->timestamp, 0x0807060504030201u);
	EXPECT_EQ(message->data, (Bytes{0xA0, 0xA1, 0xA2, 0xA3}));

	auto record = FullFrameRecord();
	// The indicator works inverted: with bit 5 of byte 1 set, the frame is not a null frame.
	record[1] |= 0x20;
	message = HardwareFlexRayPacket::DecodeToMessage(record);
	ASSERT_NE(message, nullptr);
	EXPECT_FALSE(message->nullFrame);
}

TEST(HardwareFlexRayPacketDecode, HeaderCrcStates) {
	auto crcError = FullFrameRecord();
	// Bit 3 of byte 7 reports a header CRC error. Slot, cycle, frame flags and payload are then
	// withheld, while the received CRC and the channel are still reported.
	crcError[7] |= 0x08;
	auto message = HardwareFlexRayPacket::DecodeToMessage(crcError);
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->headerCrcStatus, FlexRayCrcStatus::Error);
	EXPECT_EQ(message->headerCrc, 0x5AB);
	EXPECT_EQ(message->slotId, 0);
	EXPECT_EQ(message->cycle, 0);
	EXPECT_FALSE(message->startupFrame);
	EXPECT_FALSE(message->syncFrame);
	EXPECT_FALSE(message->nullFrame);
	EXPECT_FALSE(message->dynamicFrame);
	EXPECT_TRUE(message->data.empty());
	EXPECT_EQ(message->channel, 2u);

	// A count of 4 or less in the u16 at 6 means no header CRC state; bit 8
	// of the count lives in byte 7.
	struct Case {
		uint8_t byte6;
		uint8_t byte7Bit0;
		FlexRayCrcStatus status;
	};
	const std::vector<Case> cases = {
	    {4, 0, FlexRayCrcStatus::NotAvailable},
	    {0, 0, FlexRayCrcStatus::NotAvailable},
	    {5, 0, FlexRayCrcStatus::Ok},
	    {4, 1, FlexRayCrcStatus::Ok},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(c.byte6) + "/" + std::to_string(c.byte7Bit0));
		auto record = FullFrameRecord();
		record[6] = c.byte6;
		// The mask swaps bit 0 and keeps the other bits of byte 7. In the last case the count is
		// 256 + 4 = 260, so the state is available although byte 6 is 4.
		record[7] = uint8_t((record[7] & 0xFE) | c.byte7Bit0);
		message = HardwareFlexRayPacket::DecodeToMessage(record);
		ASSERT_NE(message, nullptr);
		EXPECT_EQ(message->headerCrcStatus, c.status);
		if (c.status == FlexRayCrcStatus::NotAvailable) {
			EXPECT_EQ(message->headerCrc, 0);
			EXPECT_EQ(message->slotId, 0);
			EXPECT_TRUE(message->data.empty());
		} else {
			EXPECT_EQ(message->slotId, 0x5A5);
		}
		EXPECT_EQ(message->crcStatus, FlexRayCrcStatus::Ok);
	}
}

TEST(HardwareFlexRayPacketEncode, AlwaysRefusesWithoutAnEvent) {
	auto message = HardwareFlexRayPacket::DecodeToMessage(FullFrameRecord());
	ASSERT_NE(message, nullptr);
	ReportLog log;
	// The byte must survive, since this refusal leaves `out` as it was.
	Bytes out = {0x01};
	EXPECT_FALSE(HardwareFlexRayPacket::EncodeFromMessage(*message, out, log.reporter()));
	EXPECT_EQ(out, Bytes{0x01});
	EXPECT_TRUE(log.events.empty());
}

} // namespace
} // namespace velnor
