/*
 * Encodes CAN, LIN and Ethernet frames into transmit records and compares each result byte for
 * byte with a record put together by hand. Expected records start as zeros with the client id and
 * network number filled in, and each case then writes the bytes it expects to differ, so a stray
 * byte from the encoder fails as well. A log passed in as the reporter must stay empty for
 * accepted frames. Refused frames must give an empty record and exactly one error, and the last
 * tests pin the largest record that still fits its envelope.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/canmessage.h"
#include "velnor/communication/message/ethernetmessage.h"
#include "velnor/communication/message/linmessage.h"
#include "velnor/communication/message/transmitmessage.h"

#include <gtest/gtest.h>
#include <string>

namespace velnor {
namespace {

using testing::Bytes;
using testing::Counting;
using testing::Fill;
using testing::MakeRecord;
using testing::ReportLog;
using NetID = Network::NetID;

// The 20-byte header of a record of `size` bytes: client id, NetID, zeros.
Bytes Header(size_t size, uint32_t clientId, uint16_t netId) {
	// Starting from zeros lets a case name only its nonzero bytes. The network is passed as a
	// plain number, such as 42 for DWCAN_02, so the expected bytes do not depend on the enum the
	// encoder reads.
	Bytes record(size, 0);
	Bytes words;
	testing::AppendLittleEndian(words, clientId, 4);
	testing::AppendLittleEndian(words, netId, 4);
	Fill(record, 0, words);
	return record;
}

// Leaves the other members at their defaults, so each case sets just the flags it is about.
std::shared_ptr<CANMessage> Can(NetID net, uint32_t id, Bytes data) {
	auto can = std::make_shared<CANMessage>();
	can->network = Network(net);
	can->arbitrationId = id;
	can->data = std::move(data);
	return can;
}

// Leaves protectedId and checksum untouched, because LinRecords later checks that they are still 0
// in the caller's frame.
std::shared_ptr<LINMessage> Lin(LINMessageKind kind, uint8_t id, Bytes data) {
	auto lin = std::make_shared<LINMessage>();
	lin->network = Network(NetID::LIN_01);
	lin->kind = kind;
	lin->id = id;
	lin->data = std::move(data);
	return lin;
}

// A classic record has 48 bytes: identifier bits from byte 20, DLC in byte 24, up to 8 data bytes
// from 26, the description at 34 and the network number again at 44.
TEST(TransmitMessage, CanRecords) {
	struct Case {
		std::string name;
		std::shared_ptr<CANMessage> frame;
		Bytes expected;
	};
	std::vector<Case> cases;
	{
		auto frame = Can(NetID::DWCAN_01, 0x123, {0xA1, 0xA2, 0xA3});
		frame->description = 0x5678;
		Bytes expected = Header(48, 7, 1);
		// A standard identifier is shifted left by 2: 0x123 becomes 0x048C, stored low byte first.
		Fill(expected, 20, {0x8C, 0x04});
		expected[24] = 3;
		Fill(expected, 26, {0xA1, 0xA2, 0xA3});
		Fill(expected, 34, {0x78, 0x56});
		Fill(expected, 44, {0x01, 0x00});
		cases.push_back({"standard", frame, expected});
	}
	{
		// Identifier 0x1ABCDEF5: bits 18..28 = 0x6AF, bits 6..17 = 0x37B, bits 0..5 = 0x35.
		auto frame = Can(NetID::DWCAN_02, 0x1ABCDEF5, Counting(8, 0x10));
		frame->extended = true;
		Bytes expected = Header(48, 7, 42);
		Fill(expected, 20, {0xBD, 0x1A});             // 1 | 0x6AF << 2
		Fill(expected, 22, {0x7B, 0x03, 0x08, 0xD4}); // 0x37B | 0x35 << 26, DLC 8 in byte 24
		Fill(expected, 26, Counting(8, 0x10));
		Fill(expected, 44, {42, 0x00});
		cases.push_back({"extended", frame, expected});
	}
	{
		auto frame = Can(NetID::DWCAN_01, 0x7FF, Counting(20, 0x30));
		frame->canFd = true;
		frame->bitRateSwitch = true;
		frame->errorStateIndicator = true;
		Bytes expected = Header(60, 7, 1);
		// 0x7FF shifted left by 2 fills bits up to 12, which leaves the top three bits of byte 21
		// free for the flags set on this frame.
		Fill(expected, 20, {0xFC, 0x1F | 0x20 | 0x40 | 0x80});
		// The DLC is a code, not a count: in CAN FD 11 stands for 20 bytes.
		expected[24] = 11;
		Fill(expected, 26, Counting(8, 0x30));
		expected[43] = 0x80;
		// Only 8 data bytes fit inline. The other 12 follow from byte 48, their count is in byte
		// 46, and the record grows from 48 to 60 bytes.
		Fill(expected, 44, {0x01, 0x00, 12, 0x00});
		Fill(expected, 48, Counting(12, 0x38));
		cases.push_back({"CAN FD with 20 bytes", frame, expected});
	}
	{
		auto frame = Can(NetID::DWCAN_01, 0x10, {});
		frame->remote = true;
		frame->wireDlc = 4; // not read: the DLC follows the data
		Bytes expected = Header(48, 7, 1);
		expected[20] = 0x40;
		expected[25] = 0x02;
		Fill(expected, 44, {0x01, 0x00});
		cases.push_back({"remote", frame, expected});
	}
	{
		// Bits above the identifier are dropped, not checked.
		auto frame = Can(NetID::DWCAN_01, 0xFFFF, {});
		Bytes expected = Header(48, 7, 1);
		// Only the low 11 bits remain, giving the same two bytes as 0x7FF; otherwise the excess
		// would run into the flag bits of byte 21.
		Fill(expected, 20, {0xFC, 0x1F});
		Fill(expected, 44, {0x01, 0x00});
		cases.push_back({"identifier out of range", frame, expected});
	}
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ReportLog log;
		// The encoder receives a shared pointer to the caller's frame, so a copy is taken first to
		// show that the data is not changed.
		const auto frameBefore = *c.frame;
		EXPECT_EQ(TransmitMessage::EncodeFromMessage(c.frame, 7, log.reporter()), c.expected);
		EXPECT_TRUE(log.events.empty());
		EXPECT_EQ(c.frame->data, frameBefore.data);
	}
}

// Byte 20 holds the plain id shifted left by 2, without parity bits: 0x3C gives 0xF0. Byte 24
// counts the data bytes plus the checksum, or is 0 when the frame sends no data.
TEST(TransmitMessage, LinRecords) {
	struct Case {
		std::string name;
		std::shared_ptr<LINMessage> frame;
		Bytes expected;
	};
	std::vector<Case> cases;
	{
		auto frame = Lin(LINMessageKind::HeaderAndData, 0x10, Counting(8, 1));
		frame->description = 0x0102;
		Bytes expected = Header(48, 3, 16);
		expected[20] = 0x40;
		// Eight data bytes use up the inline space, so the checksum moves to byte 22; with fewer
		// it follows the data directly. The bytes 1 to 8 add up to 36, or 0x24, and inverted that
		// is 0xDB.
		expected[22] = 0xDB; // classic checksum of 1..8
		expected[23] = 0x04;
		expected[24] = 9;
		Fill(expected, 26, Counting(8, 1));
		Fill(expected, 34, {0x02, 0x01});
		cases.push_back({"header and 8 data bytes", frame, expected});
	}
	{
		auto frame = Lin(LINMessageKind::HeaderAndData, 0x10, {0x01, 0x02});
		frame->enhancedChecksum = true;
		Bytes expected = Header(48, 3, 16);
		expected[20] = 0x40;
		expected[23] = 0x02 | 0x04;
		expected[24] = 3;
		// The enhanced checksum includes the protected id: 0x50 + 0x01 + 0x02 is 0x53, inverted
		// 0xAC. The classic one over the same data is 0xFC, as in the data only case.
		Fill(expected, 26, {0x01, 0x02, 0xAC}); // enhanced over protected id 0x50
		cases.push_back({"enhanced checksum after the data", frame, expected});
	}
	{
		// The checksum takes the last inline place.
		auto frame = Lin(LINMessageKind::HeaderAndData, 0x10, Counting(7, 1));
		Bytes expected = Header(48, 3, 16);
		expected[20] = 0x40;
		expected[23] = 0x04;
		expected[24] = 8;
		Fill(expected, 26, Counting(7, 1));
		expected[33] = 0xE3; // classic checksum of 1..7
		cases.push_back({"header and 7 data bytes", frame, expected});
	}
	{
		auto frame = Lin(LINMessageKind::HeaderOnly, 0x3C, {});
		Bytes expected = Header(48, 3, 16);
		expected[20] = 0xF0;
		expected[23] = 0x04;
		cases.push_back({"header only", frame, expected});
	}
	{
		auto frame = Lin(LINMessageKind::DataOnly, 0x01, {0x01, 0x02});
		Bytes expected = Header(48, 3, 16);
		expected[20] = 0x04;
		expected[23] = 0x08;
		expected[24] = 3;
		Fill(expected, 26, {0x01, 0x02, 0xFC});
		cases.push_back({"data only", frame, expected});
	}
	{
		auto frame = Lin(LINMessageKind::HeaderFlag20, 0x01, {});
		Bytes expected = Header(48, 3, 16);
		expected[20] = 0x04;
		expected[25] = 0x20;
		cases.push_back({"header flag 20", frame, expected});
	}
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ReportLog log;
		EXPECT_EQ(TransmitMessage::EncodeFromMessage(c.frame, 3, log.reporter()), c.expected);
		EXPECT_TRUE(log.events.empty());
		// The caller's frame keeps its own protected id and checksum.
		EXPECT_EQ(c.frame->protectedId, 0);
		EXPECT_EQ(c.frame->checksum, 0);
	}
}

// Unlike CAN, no payload byte is stored inline: all 100 start at byte 48, making 148. The length
// appears twice, in the upper half of the flags word at byte 20 and again at byte 46.
TEST(TransmitMessage, EthernetRecords) {
	struct Case {
		std::string name;
		bool noPadding;
		std::optional<uint32_t> fcs;
		uint32_t flags;
	};
	const std::vector<Case> cases = {
	    {"padded", false, std::nullopt, (100u << 16) | 0x04},
	    {"not padded", true, std::nullopt, 100u << 16},
	    {"with an FCS", false, 0xDEADBEEF, (100u << 16) | 0x04 | 0x800},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto frame = std::make_shared<EthernetMessage>();
		frame->network = Network(NetID::ETHERNET_01);
		frame->data = Counting(100, 0x40);
		frame->noPadding = c.noPadding;
		frame->fcs = c.fcs;
		frame->description = 0x0A0B;
		Bytes expected = Header(148, 9, 93);
		Bytes flags;
		testing::AppendLittleEndian(flags, c.flags, 4);
		Fill(expected, 20, flags);
		Fill(expected, 34, {0x0B, 0x0A});
		Fill(expected, 44, {93, 0x00, 100, 0x00});
		Fill(expected, 48, Counting(100, 0x40));
		ReportLog log;
		EXPECT_EQ(TransmitMessage::EncodeFromMessage(frame, 9, log.reporter()), expected);
		EXPECT_TRUE(log.events.empty());
	}
}

TEST(TransmitMessage, RefusedFramesGiveNoRecordAndOneError) {
	struct Case {
		std::string name;
		std::shared_ptr<Frame> frame;
		APIEvent::Type event;
	};
	auto fdRemote = Can(NetID::DWCAN_01, 1, {});
	fdRemote->canFd = true;
	fdRemote->remote = true;
	// A network of an unsupported type is reported differently from linOnCan below, where the
	// network is supported but the frame's class does not belong to it.
	auto swcan = Can(NetID::SWCAN_01, 1, {1});
	auto notSet = Lin(LINMessageKind::NotSet, 1, {1});
	auto linOnCan = std::make_shared<LINMessage>();
	linOnCan->network = Network(NetID::DWCAN_01);
	auto tooLong = std::make_shared<EthernetMessage>();
	tooLong->network = Network(NetID::ETHERNET_01);
	// One byte too many: 65478 data bytes and the 48 before them make 65526, and 10 more give
	// 65536, which a 16-bit length cannot hold.
	tooLong->data.assign(0xFFFF - 10 - 47, 0);
	const std::vector<Case> cases = {
	    {"CAN FD remote", fdRemote, APIEvent::Type::RTRNotSupported},
	    {"classic with 9 bytes", Can(NetID::DWCAN_01, 1, Counting(9, 0)), APIEvent::Type::MessageMaxLengthExceeded},
	    {"CAN FD with 65 bytes",
	     [] {
		     // Built in a lambda called on the spot, because the canFd flag must be set before the
		     // frame goes into the const table. Without it the frame would be judged by the
		     // classic limit of 8 bytes instead of 64.
		     auto fd = Can(NetID::DWCAN_01, 1, Counting(65, 0));
		     fd->canFd = true;
		     return fd;
	     }(),
	     APIEvent::Type::MessageMaxLengthExceeded},
	    {"single-wire CAN", swcan, APIEvent::Type::NetworkTypeNotFound},
	    {"LIN kind not set", notSet, APIEvent::Type::RequiredParameterNull},
	    {"LIN with 9 bytes", Lin(LINMessageKind::HeaderAndData, 1, Counting(9, 0)),
	     APIEvent::Type::MessageMaxLengthExceeded},
	    {"wrong class for the network", linOnCan, APIEvent::Type::MessageFormattingError},
	    {"record longer than its envelope", tooLong, APIEvent::Type::MessageMaxLengthExceeded},
	    {"no frame", nullptr, APIEvent::Type::RequiredParameterNull},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ReportLog log;
		EXPECT_TRUE(TransmitMessage::EncodeFromMessage(c.frame, 1, log.reporter()).empty());
		// Must stop the test on failure, since the next lines read the first entry. Exactly one is
		// required, so a refusal may not be reported twice on its way out.
		ASSERT_EQ(log.events.size(), 1u);
		EXPECT_EQ(log.events[0].first, c.event);
		EXPECT_EQ(log.events[0].second, APIEvent::Severity::Error);
	}
}

// The command packet's u16 length counts the record, the extended command's id and length (4 bytes) and 6 more.
TEST(TransmitMessage, EthernetRecordThatJustFitsItsEnvelope) {
	// One byte less than tooLong above: 65477 + 48 + 10 is 65535, the largest 16-bit value.
	// Together the two cases fix the limit from both sides.
	auto frame = std::make_shared<EthernetMessage>();
	frame->network = Network(NetID::ETHERNET_01);
	frame->data.assign(0xFFFF - 10 - 48, 0x5A);
	EXPECT_EQ(TransmitMessage::EncodeFromMessage(frame, 1, {}).size(), 0xFFFFu - 10);
}

} // namespace
} // namespace velnor
