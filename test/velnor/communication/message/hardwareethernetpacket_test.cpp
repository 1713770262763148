/*
 * Checks both directions of the Ethernet codec against hand-built bytes. The decode tests hand
 * DecodeToMessage a receive record, a 28-byte header followed by the frame, and compare the
 * message fields, or expect null where the lengths do not work out. The encode tests start from a
 * message made by Frame and compare the output with a 9-byte head and frame bytes joined by
 * TransmitRecord. The two layouts differ, so no test feeds encoder output back to the decoder.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/hardwareethernetpacket.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace velnor {
namespace {

using testing::Bytes;
using testing::Counting;
using testing::MakeRecord;
using testing::ReportLog;

// A receive record with flags byte 0 and `length` in the u16 at 26, of
// `size` bytes whose frame bytes count up from 0 (modulo 256).
Bytes Record(uint8_t byte0, uint16_t length, size_t size) {
	// The length goes in low byte first. It is independent of `size`, which lets a case announce
	// more or fewer bytes than it holds, but `size` must be at least 28 for byte 27 to exist.
	auto record = MakeRecord(size, {{0, byte0}, {26, uint8_t(length)}, {27, uint8_t(length >> 8)}});
	for (size_t i = 28; i < size; i++)
		record[i] = uint8_t(i - 28);
	return record;
}

TEST(HardwareEthernetPacketDecode, FrameAndFcs) {
	struct Case {
		std::string name;
		Bytes record;
		bool decodes;
		Bytes data;
		std::optional<uint32_t> fcs;
	};
	// The length of 64 includes the FCS: bytes 28..87 are data and 88..91 hold the FCS, low byte
	// first, so 78 56 34 12 reads as 0x12345678.
	auto withFcs = Record(0x01, 64, 92);
	testing::Fill(withFcs, 88, {0x78, 0x56, 0x34, 0x12});
	// The announced frame must fit, so 10 bytes in a record of 37 fail (28 + 10 = 38), while
	// surplus bytes are ignored. With the FCS flag the length must be at least 4; at exactly 4 the
	// data is empty and the bytes 0, 1, 2, 3 become the FCS 0x03020100.
	const std::vector<Case> cases = {
	    {"empty frame", Record(0x00, 0, 28), true, {}, std::nullopt},
	    {"empty frame with the FCS flag", Record(0x01, 0, 28), false, {}, std::nullopt},
	    {"FCS flag and 3 bytes", Record(0x01, 3, 31), false, {}, std::nullopt},
	    {"only the FCS", Record(0x01, 4, 32), true, {}, 0x03020100},
	    {"60 bytes and the FCS", withFcs, true, Counting(60, 0), 0x12345678},
	    {"record one byte short of the FCS", Bytes(withFcs.begin(), withFcs.end() - 1), false, {}, std::nullopt},
	    {"frame longer than the record", Record(0x00, 10, 37), false, {}, std::nullopt},
	    {"record longer than the frame", Record(0x00, 10, 40), true, Counting(10, 0), std::nullopt},
	    {"shorter than the length word", Bytes(27, 0), false, {}, std::nullopt},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto message = HardwareEthernetPacket::DecodeToMessage(c.record);
		if (!c.decodes) {
			EXPECT_EQ(message, nullptr);
			continue;
		}
		ASSERT_NE(message, nullptr);
		EXPECT_EQ(message->type, Message::Type::Frame);
		EXPECT_EQ(message->data, c.data);
		EXPECT_EQ(message->fcs, c.fcs);
	}
}

TEST(HardwareEthernetPacketDecode, DescriptionOnlyForTransmittedFrames) {
	auto record = Record(0x00, 0, 28);
	// The word stays in the record for both decodes. It is reported as 0 until bit 4 of byte 3,
	// the transmitted flag, is set below.
	record[14] = 0x34;
	record[15] = 0x12;
	auto message = HardwareEthernetPacket::DecodeToMessage(record);
	ASSERT_NE(message, nullptr);
	EXPECT_FALSE(message->transmitted);
	EXPECT_EQ(message->description, 0);

	record[3] = 0x10;
	message = HardwareEthernetPacket::DecodeToMessage(record);
	ASSERT_NE(message, nullptr);
	EXPECT_TRUE(message->transmitted);
	EXPECT_EQ(message->description, 0x1234);
}

TEST(HardwareEthernetPacketDecode, Flags) {
	auto plain = HardwareEthernetPacket::DecodeToMessage(Record(0x04, 0, 28));
	ASSERT_NE(plain, nullptr);
	EXPECT_FALSE(plain->error);
	EXPECT_FALSE(plain->noPadding);
	EXPECT_FALSE(plain->extendedStatus);
	EXPECT_FALSE(plain->optionByte);

	// Option byte 0x2B in bits 4..9 of the u16 at 0; bit 2 of byte 0 clear
	// means the frame was not padded.
	auto record = Record(0xBA, 0, 28);
	// Bytes 0 and 1 form 0xB2BA; shifted right by 4 and masked to six bits that is 0x2B. Byte 3 is
	// 0xE0, so the transmitted flag in bit 4 stays clear beside its set neighbours.
	testing::Fill(record, 1, {0xB2, 0x00, 0xE0, 0x03, 0x00, 0x66, 0x77});
	// Bit 63 is not part of the time: the top byte 0x88 comes back as 0x08.
	testing::Fill(record, 16, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88});
	auto message = HardwareEthernetPacket::DecodeToMessage(record);
	ASSERT_NE(message, nullptr);
	EXPECT_TRUE(message->error);
	EXPECT_TRUE(message->flagB0Bit1);
	EXPECT_TRUE(message->noPadding);
	EXPECT_TRUE(message->flagB1Bit5);
	EXPECT_TRUE(message->flagB1Bit4);
	EXPECT_TRUE(message->flagB3Bit5);
	EXPECT_FALSE(message->transmitted);
	ASSERT_TRUE(message->optionByte);
	EXPECT_EQ(*message->optionByte, 0x2B);
	ASSERT_TRUE(message->extendedStatus);
	EXPECT_TRUE(message->extendedStatus->b3Bit6);
	EXPECT_TRUE(message->extendedStatus->b3Bit7);
	EXPECT_TRUE(message->extendedStatus->b4Bit0);
	EXPECT_TRUE(message->extendedStatus->b4Bit1);
	EXPECT_EQ(message->extendedStatus->byte6, 0x66);
	EXPECT_EQ(message->extendedStatus->byte7, 0x77);
	EXPECT_EQ(message->timestamp, 0x0807060504030201u);
}

EthernetMessage Frame(size_t length) {
	EthernetMessage message;
	message.network = Network(Network::NetID::ETHERNET_02);
	message.data = Counting(length, 0);
	return message;
}

Bytes TransmitRecord(Bytes head, const Bytes& data, size_t zeros, Bytes tail = {}) {
	head.insert(head.end(), data.begin(), data.end());
	head.insert(head.end(), zeros, 0);
	head.insert(head.end(), tail.begin(), tail.end());
	return head;
}

TEST(HardwareEthernetPacketEncode, Records) {
	struct Case {
		std::string name;
		EthernetMessage message;
		Bytes record;
	};
	// In the 9-byte head the length is low byte first and covers data, padding and FCS, while the
	// description at 2 is high byte first. Byte 8 carries flags: 0x01 unless noPadding is set,
	// 0x04 with an FCS, 0x08 with an option byte.
	std::vector<Case> cases;
	cases.push_back({"42 bytes padded to 60", Frame(42),
	                 TransmitRecord({60, 0, 0x00, 0x00, 0x00, 0x0E, 0x08, 0x02, 0x01}, Counting(42, 0), 18)});
	{
		auto m = Frame(42);
		m.noPadding = true;
		cases.push_back({"42 bytes without padding", m,
		                 TransmitRecord({42, 0, 0x00, 0x00, 0x00, 0x0E, 0x08, 0x02, 0x00}, Counting(42, 0), 0)});
	}
	cases.push_back({"60 bytes need no padding", Frame(60),
	                 TransmitRecord({60, 0, 0x00, 0x00, 0x00, 0x0E, 0x08, 0x02, 0x01}, Counting(60, 0), 0)});
	cases.push_back({"300 bytes", Frame(300),
	                 TransmitRecord({0x2C, 0x01, 0x00, 0x00, 0x00, 0x0E, 0x08, 0x02, 0x01}, Counting(300, 0), 0)});
	{
		auto m = Frame(42);
		m.fcs = 0x12345678;
		m.description = 0x0102;
		cases.push_back({"FCS after the padding", m,
		                 TransmitRecord({64, 0, 0x01, 0x02, 0x00, 0x0E, 0x08, 0x02, 0x05}, Counting(42, 0), 18,
		                                {0x78, 0x56, 0x34, 0x12})});
	}
	{
		auto m = Frame(10);
		m.optionByte = 5;
		m.description = 0x0010;
		m.noPadding = true;
		// The option byte sits between head and data and is not counted in the length, which stays
		// 10. It also sets bit 15 of the description word, so 0x0010 is sent as 0x8010.
		cases.push_back({"option byte", m,
		                 TransmitRecord({10, 0, 0x80, 0x10, 0x00, 0x0F, 0x08, 0x02, 0x08, 5}, Counting(10, 0), 0)});
	}
	for (auto& c : cases) {
		SCOPED_TRACE(c.name);
		ReportLog log;
		// The leftover bytes show that the encoder replaces the content of `out` and does not
		// append.
		Bytes out = {0xEE, 0xEE};
		EXPECT_TRUE(HardwareEthernetPacket::EncodeFromMessage(c.message, out, log.reporter()));
		EXPECT_EQ(out, c.record);
		EXPECT_TRUE(log.events.empty());
	}
}

TEST(HardwareEthernetPacketEncode, Refusals) {
	struct Case {
		std::string name;
		EthernetMessage message;
		std::optional<APIEvent::Type> event;
	};
	std::vector<Case> cases;
	cases.push_back({"empty frame", Frame(0), std::nullopt});
	{
		auto m = Frame(42);
		m.description = 0x8000;
		cases.push_back({"description with bit 15", m, std::nullopt});
	}
	// The record's length field is 16 bits wide.
	{
		auto m = Frame(65536);
		m.noPadding = true;
		cases.push_back({"65536 bytes", m, APIEvent::Type::MessageMaxLengthExceeded});
	}
	{
		auto m = Frame(65532);
		// An FCS of 0 still counts as present because the field is optional, so 65532 + 4 = 65536
		// is one over the limit.
		m.fcs = 0;
		cases.push_back({"65532 bytes and the FCS", m, APIEvent::Type::MessageMaxLengthExceeded});
	}
	for (auto& c : cases) {
		SCOPED_TRACE(c.name);
		ReportLog log;
		// A refusal empties `out`, so the old byte must be gone as well.
		Bytes out = {0xEE};
		EXPECT_FALSE(HardwareEthernetPacket::EncodeFromMessage(c.message, out, log.reporter()));
		EXPECT_TRUE(out.empty());
		if (c.event) {
			ASSERT_EQ(log.events.size(), 1u);
			EXPECT_EQ(log.events[0].first, *c.event);
			EXPECT_EQ(log.events[0].second, APIEvent::Severity::Error);
		} else {
			EXPECT_TRUE(log.events.empty());
		}
	}
}

TEST(HardwareEthernetPacketEncode, LargestFrames) {
	struct Case {
		size_t length;
		bool fcs;
		uint16_t lengthField;
	};
	const std::vector<Case> cases = {{65535, false, 0xFFFF}, {65531, true, 0xFFFF}};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(c.length));
		auto m = Frame(c.length);
		if (c.fcs)
			m.fcs = 0;
		Bytes out;
		ASSERT_TRUE(HardwareEthernetPacket::EncodeFromMessage(m, out, {}));
		EXPECT_EQ(out[0] | (out[1] << 8), c.lengthField);
		EXPECT_EQ(out.size(), 9 + size_t(c.lengthField));
	}
}

} // namespace
} // namespace velnor
