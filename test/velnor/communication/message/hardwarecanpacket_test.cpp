/*
 * Checks the CAN record codec: decoding of received records into CANMessage or CANErrorMessage,
 * the choice of a DLC for a length, and encoding of frames to send. The two directions use
 * different layouts, so an encoded record can't be fed back to the decoder. Most tests are tables
 * of literal bytes; the encoder tests also use ReportLog to require no event on success and one on
 * refusal.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/hardwarecanpacket.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace velnor {
namespace {

using testing::Bytes;
using testing::Counting;
using testing::MakeRecord;
using testing::ReportLog;

// A frame record whose data bytes count up from 0x10, 8 of them in the
// header and the rest from byte 28.
Bytes FrameRecord(size_t size, uint8_t dlc, bool fd) {
	auto record = MakeRecord(size, {{4, dlc}});
	if (fd) {
		// Both marks are needed for an FD frame: the bit in byte 1 and the top bit of byte 23.
		record[1] |= 0x20;
		record[23] |= 0x80;
	}
	for (size_t i = 0; i < 8; i++)
		record[6 + i] = uint8_t(0x10 + i);
	// Bytes 24 to 27 stay zero and hold no data. Data byte 8 sits at 28 with value 0x18, so the
	// values run on across the gap and can be compared with one Counting call.
	for (size_t i = 28; i < size; i++)
		record[i] = uint8_t(0x10 + 8 + i - 28);
	return record;
}

struct FrameCase {
	std::string name;
	Bytes record;
	bool decodes;
	Bytes data;
	// The DLC as it stood in the record, not the data length: a classic frame with DLC 12 has 8
	// data bytes and keeps 12 here.
	uint8_t wireDlc = 0;
	bool canFd = false;
	bool remote = false;
};

TEST(HardwareCANPacketDecode, DataLengthAndRecordSize) {
	// The size limits follow from the gap: 12 FD bytes are 8 in the header and 4 from byte 28, so
	// 32 bytes in all, and 64 need 28 + 56 = 84. Bit 0 of byte 0 marks an extended frame. The
	// remote bit is in byte 0 for standard frames and in byte 5 for extended ones. A remote frame
	// gives as many zero bytes as its DLC states, whatever the record holds.
	const std::vector<FrameCase> cases = {
	    {"classic 5 bytes in a 24-byte record", FrameRecord(24, 5, false), true, Counting(5, 0x10), 5},
	    {"classic 8 bytes in a 24-byte record", FrameRecord(24, 8, false), true, Counting(8, 0x10), 8},
	    {"classic DLC above 8 means 8 bytes", FrameRecord(24, 12, false), true, Counting(8, 0x10), 12},
	    {"FD bit without the FD-valid flag is classic",
	     [] {
		     auto r = FrameRecord(24, 12, false);
		     r[1] |= 0x20;
		     return r;
	     }(),
	     true, Counting(8, 0x10), 12},
	    {"FD 8 bytes needs only the header", FrameRecord(24, 8, true), true, Counting(8, 0x10), 8, true},
	    {"FD 12 bytes in 32 bytes", FrameRecord(32, 9, true), true, Counting(12, 0x10), 9, true},
	    {"FD 12 bytes in 31 bytes is short", FrameRecord(31, 9, true), false, {}},
	    {"FD 64 bytes in 84 bytes", FrameRecord(84, 15, true), true, Counting(64, 0x10), 15, true},
	    {"FD 64 bytes in 83 bytes is short", FrameRecord(83, 15, true), false, {}},
	    {"standard remote frame", MakeRecord(24, {{0, 0x02}, {4, 4}, {6, 0xAA}}), true, Bytes(4, 0), 4, false, true},
	    {"extended remote frame", MakeRecord(24, {{0, 0x01}, {4, 3}, {5, 0x02}, {6, 0xAA}}), true, Bytes(3, 0), 3,
	     false, true},
	    {"remote bit of a standard frame is ignored when extended",
	     MakeRecord(24, {{0, 0x03}, {4, 1}, {6, 0xAA}}),
	     true,
	     {0xAA},
	     1},
	    {"record shorter than the header", Bytes(23, 0), false, {}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto message = HardwareCANPacket::DecodeToMessage(c.record);
		if (!c.decodes) {
			EXPECT_EQ(message, nullptr);
			// The checks below would dereference the null message.
			continue;
		}
		auto can = std::dynamic_pointer_cast<CANMessage>(message);
		ASSERT_NE(can, nullptr);
		EXPECT_EQ(can->type, Message::Type::Frame);
		EXPECT_EQ(can->data, c.data);
		EXPECT_EQ(can->wireDlc, c.wireDlc);
		EXPECT_EQ(can->canFd, c.canFd);
		EXPECT_EQ(can->remote, c.remote);
	}
}

TEST(HardwareCANPacketDecode, Identifiers) {
	struct Case {
		std::string name;
		Bytes record;
		uint32_t arbitrationId;
		bool extended;
	};
	// Extended 0x12345678 -> 11-bit part 0x48D, bits 6..17 0x159, bits 0..5 0x38.
	const std::vector<Case> cases = {
	    {"standard 0x7FF", MakeRecord(24, {{0, 0xFC}, {1, 0x1F}}), 0x7FF, false},
	    {"standard 0x123", MakeRecord(24, {{0, 0x8C}, {1, 0x04}, {2, 0xFF}, {5, 0xFC}}), 0x123, false},
	    {"extended 0x12345678", MakeRecord(24, {{0, 0x35}, {1, 0x12}, {2, 0x59}, {3, 0x01}, {5, 0xE0}}), 0x12345678,
	     true},
	    {"extended 0x1FFFFFFF", MakeRecord(24, {{0, 0xFD}, {1, 0x1F}, {2, 0xFF}, {3, 0x0F}, {5, 0xFC}}), 0x1FFFFFFF,
	     true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto can = std::dynamic_pointer_cast<CANMessage>(HardwareCANPacket::DecodeToMessage(c.record));
		ASSERT_NE(can, nullptr);
		EXPECT_EQ(can->arbitrationId, c.arbitrationId);
		EXPECT_EQ(can->extended, c.extended);
	}
}

TEST(HardwareCANPacketDecode, HeaderFlagsDescriptionAndTimestamp) {
	auto record = FrameRecord(24, 2, true);
	record[1] |= 0xC0; // bit rate switch, error state indicator
	record[3] = 0xB0;  // transmitted, error bits 5 and 7
	record[14] = 0x34;
	record[15] = 0x12;
	// This overwrites byte 23, so its last value has to keep the 0x80 set by FrameRecord, or the
	// record would no longer count as FD. The remaining 0x08 is the top of the timestamp.
	testing::Fill(record, 16, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88});

	auto can = std::dynamic_pointer_cast<CANMessage>(HardwareCANPacket::DecodeToMessage(record));
	ASSERT_NE(can, nullptr);
	EXPECT_TRUE(can->bitRateSwitch);
	EXPECT_TRUE(can->errorStateIndicator);
	EXPECT_TRUE(can->transmitted);
	EXPECT_TRUE(can->error);
	EXPECT_TRUE(can->errorBit5);
	EXPECT_FALSE(can->errorBit6);
	EXPECT_TRUE(can->errorBit7);
	// Received descriptions are low byte first, unlike those the encoder writes.
	EXPECT_EQ(can->description, 0x1234);
	// The codec flag in the top nibble of byte 23 is not time.
	EXPECT_EQ(can->timestamp, 0x0807060504030201u);

	// Bit 4 alone means transmitted and must not raise the general error flag, which bits 5 and 7
	// did above.
	record[3] = 0x10;
	can = std::dynamic_pointer_cast<CANMessage>(HardwareCANPacket::DecodeToMessage(record));
	ASSERT_NE(can, nullptr);
	EXPECT_TRUE(can->transmitted);
	EXPECT_FALSE(can->error);
}

TEST(HardwareCANPacketDecode, ControllerStatusRecordIsAnErrorMessage) {
	// Bit 0 of byte 5 is set here and in none of the frame records of the other tests. Byte 6 is
	// 0x29, bits 5, 3 and 0. The counts and codes are stored with B before A, hence 5 for
	// errorCountB and 9 for errorCountA.
	auto record = MakeRecord(24, {{0, 0x22}, {1, 0x11}, {5, 0x01}, {6, 0x29}, {7, 5}, {8, 9}, {16, 0x40}, {23, 0x80}});
	auto message = HardwareCANPacket::DecodeToMessage(record);
	auto error = std::dynamic_pointer_cast<CANErrorMessage>(message);
	ASSERT_NE(error, nullptr);
	EXPECT_EQ(error->type, Message::Type::CANError);
	EXPECT_EQ(error->errorCountA, 9);
	EXPECT_EQ(error->errorCountB, 5);
	EXPECT_TRUE(error->errorFlagBit5);
	EXPECT_TRUE(error->errorFlagBit3);
	EXPECT_TRUE(error->errorFlagBit0);
	EXPECT_EQ(error->errorCodeA, 0x11);
	EXPECT_EQ(error->errorCodeB, 0x22);
	EXPECT_EQ(error->timestamp, 0x40u);
	EXPECT_TRUE(error->data.empty());
}

TEST(CANLengthToDLC, Table) {
	struct Case {
		size_t length;
		bool fd;
		std::optional<uint8_t> dlc;
	};
	// Above 8 bytes an FD length is rounded up to the next size a DLC can state: 13 gives 10,
	// which means 16 bytes. A length beyond 8 classic or 64 FD bytes has no DLC, and the result is
	// empty.
	const std::vector<Case> cases = {
	    {0, false, 0},  {8, false, 8},  {9, false, std::nullopt}, {8, true, 8},   {9, true, 9},
	    {12, true, 9},  {13, true, 10}, {16, true, 10},           {17, true, 11}, {20, true, 11},
	    {24, true, 12}, {25, true, 13}, {32, true, 13},           {33, true, 14}, {48, true, 14},
	    {49, true, 15}, {64, true, 15}, {65, true, std::nullopt},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(c.length) + (c.fd ? " fd" : " classic"));
		EXPECT_EQ(CAN_LengthToDLC(c.length, c.fd), c.dlc);
	}
}

// Makes a standard classic data frame. As long as a test leaves wireDlc alone, the data length
// decides the DLC.
CANMessage Frame(uint32_t id, Bytes data) {
	CANMessage message;
	message.network = Network(Network::NetID::DWCAN_01);
	message.arbitrationId = id;
	message.data = std::move(data);
	return message;
}

TEST(HardwareCANPacketEncode, Records) {
	struct Case {
		std::string name;
		CANMessage message;
		Bytes record;
	};
	// The first byte has 1 in its low nibble and the low four bits of the record size in its high
	// nibble: 9 bytes give 0x91, and 16 wrap to 0x01. A standard identifier is shifted up by five,
	// high byte first, so 0x123 becomes 0x24, 0x60.
	std::vector<Case> cases;
	{
		auto m = Frame(0x123, {0xA1, 0xA2, 0xA3});
		m.description = 0x1234;
		cases.push_back({"standard classic 3 bytes", m, {0x91, 0x12, 0x34, 0x24, 0x60, 0x03, 0xA1, 0xA2, 0xA3}});
	}
	{
		auto m = Frame(0x12345678, Counting(8, 1));
		m.extended = true;
		// The upper 11 identifier bits, 0x48D, shifted up by five give 0x91A0, and 0x08 marks the
		// extended form. The low 16 bits follow unchanged.
		Bytes record = {0x01, 0x00, 0x00, 0x91, 0xA8, 0x56, 0x78, 0x08};
		auto data = Counting(8, 1);
		record.insert(record.end(), data.begin(), data.end());
		cases.push_back({"extended classic 8 bytes wraps the length nibble", m, record});
	}
	{
		auto m = Frame(0x7FF, {0x01, 0x02});
		m.wireDlc = 8;
		cases.push_back({"wire DLC 8 pads the data",
		                 m,
		                 {0xE1, 0x00, 0x00, 0xFF, 0xE0, 0x08, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}});
	}
	{
		auto m = Frame(0x001, {0x01});
		m.wireDlc = 12;
		// The DLC byte keeps 12 although only 8 data bytes follow.
		Bytes record = {0x01, 0x00, 0x00, 0x00, 0x20, 0x0C, 0x01, 0, 0, 0, 0, 0, 0, 0};
		record[0] |= uint8_t(record.size() << 4);
		cases.push_back({"classic wire DLC above 8 pads to 8 bytes", m, record});
	}
	{
		auto m = Frame(0x001, {});
		m.remote = true;
		m.wireDlc = 4;
		// The 0x40 beside the DLC marks the remote frame, and four zero bytes stand in for the
		// data it asks for.
		cases.push_back({"classic remote frame", m, {0xA1, 0x00, 0x00, 0x00, 0x20, 0x44, 0, 0, 0, 0}});
	}
	// An FD frame takes the smallest DLC that holds its data, unless the
	// message asks for a larger one.
	const auto fdFrame = [](size_t length, uint8_t wireDlc, uint8_t dlc, size_t padding) {
		auto m = Frame(0x100, Counting(length, 1));
		m.canFd = true;
		m.bitRateSwitch = true;
		m.wireDlc = wireDlc;
		Bytes record = {0x01, 0x00, 0x00, 0x20, 0x00, 0x0F, uint8_t(0x80 | dlc)};
		auto data = Counting(length, 1);
		record.insert(record.end(), data.begin(), data.end());
		record.insert(record.end(), padding, 0);
		// This has to come after the padding, since the size includes it: 10 data bytes padded to
		// 12 make 19 bytes with the header, and the nibble holds 3.
		record[0] |= uint8_t(record.size() << 4);
		return Case{"FD " + std::to_string(length) + " bytes, wire DLC " + std::to_string(wireDlc), m, record};
	};
	cases.push_back(fdFrame(10, 0, 9, 2));
	cases.push_back(fdFrame(13, 0, 10, 3));
	// The data alone would need DLC 9; the requested 10 means 16 bytes, so six zeros are added
	// instead of two.
	cases.push_back(fdFrame(10, 10, 10, 6));
	cases.push_back(fdFrame(64, 0, 15, 0));
	cases.push_back(fdFrame(8, 0, 8, 0));
	for (auto& c : cases) {
		SCOPED_TRACE(c.name);
		ReportLog log;
		Bytes out;
		EXPECT_TRUE(HardwareCANPacket::EncodeFromMessage(c.message, out, log.reporter()));
		EXPECT_EQ(out, c.record);
		EXPECT_TRUE(log.events.empty());
	}
}

TEST(HardwareCANPacketEncode, Refusals) {
	struct Case {
		std::string name;
		CANMessage message;
		APIEvent::Type event;
	};
	// The lengths and identifiers lie just past their limits: 0x800 is the first value beyond 11
	// bits and 0x20000000 the first beyond 29. A wireDlc may enlarge a frame but never cut its
	// data, so 1 for two bytes is refused.
	std::vector<Case> cases;
	{
		auto m = Frame(0x100, {});
		m.canFd = true;
		m.remote = true;
		cases.push_back({"FD remote frame", m, APIEvent::Type::RTRNotSupported});
	}
	cases.push_back({"9 classic bytes", Frame(0x100, Bytes(9, 0)), APIEvent::Type::MessageMaxLengthExceeded});
	{
		auto m = Frame(0x100, Bytes(65, 0));
		m.canFd = true;
		cases.push_back({"65 FD bytes", m, APIEvent::Type::MessageMaxLengthExceeded});
	}
	{
		auto m = Frame(0x100, {0x01, 0x02});
		m.wireDlc = 1;
		cases.push_back({"wire DLC below the data", m, APIEvent::Type::MessageMaxLengthExceeded});
	}
	{
		auto m = Frame(0x100, {});
		m.wireDlc = 16;
		cases.push_back({"wire DLC above 15", m, APIEvent::Type::MessageMaxLengthExceeded});
	}
	cases.push_back({"standard identifier 0x800", Frame(0x800, {}), APIEvent::Type::MessageFormattingError});
	{
		auto m = Frame(0x20000000, {});
		m.extended = true;
		cases.push_back({"extended identifier 0x20000000", m, APIEvent::Type::MessageFormattingError});
	}
	for (auto& c : cases) {
		SCOPED_TRACE(c.name);
		ReportLog log;
		Bytes out;
		EXPECT_FALSE(HardwareCANPacket::EncodeFromMessage(c.message, out, log.reporter()));
		// The assertion stops the test before an empty log is indexed, and it also rules out a
		// second event for the same refusal.
		ASSERT_EQ(log.events.size(), 1u);
		EXPECT_EQ(log.events[0].first, c.event);
		EXPECT_EQ(log.events[0].second, APIEvent::Severity::Error);
	}
}

} // namespace
} // namespace velnor
