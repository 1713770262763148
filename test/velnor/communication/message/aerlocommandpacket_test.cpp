/*
 * Checks the Aerlo command records in both directions against bytes written out by hand. Requests
 * start with a two-byte id and a two-byte body length, both low byte first. Replies go through the
 * single entry point DecodeToMessage, which picks the form by the id and returns null for a record
 * it can't use.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/aerlocommandpacket.h"

#include <gtest/gtest.h>

namespace velnor::testing {
namespace {

using Aerlo::CommandPacket;
using Aerlo::SignalType;

TEST(AerloRecords, EncodeAsTheModuleReadsThem) {
	struct Case {
		const char* name;
		Bytes record;
		Bytes expected;
	};
	// The length counts the body only: SetSignal states 0x0A, two bytes of signal id and eight of
	// value. An empty ClearUploads still sends its header with length 0.
	const Case cases[] = {
	    {"GetAll", CommandPacket::GetAllHeader::Encode(), {0x10, 0x00, 0x06, 0x00, 0, 0, 0, 0, 0, 0}},
	    {"ClearUploads", CommandPacket::ClearUploads::Encode({0x01, 0x00, 0x03}),
	     {0x11, 0x00, 0x03, 0x00, 0x01, 0x00, 0x03}},
	    {"ClearUploads none", CommandPacket::ClearUploads::Encode({}), {0x11, 0x00, 0x00, 0x00}},
	    {"GetSignal", CommandPacket::GetSignal::Encode(SignalType::SleepRequest), {0x13, 0x00, 0x02, 0x00, 0x6D, 0x00}},
	    {"SetSignal",
	     CommandPacket::SetSignal::Encode(SignalType::VINEnabled, ScrivoFixedPointValue{{1, 2, 3, 4, 5, 6, 7, 8}}),
	     {0x12, 0x00, 0x0A, 0x00, 0x7D, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}},
	    {"GetVIN", CommandPacket::GetVIN::Encode(), Concat({{0x16, 0x00, 0x12, 0x00}, Bytes(18, 0)})},
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.record, c.expected) << c.name;
}

// A GetAll reply: flags, sleep value, `count` captures and two trailing bytes.
Bytes GetAllReply(uint16_t count, const Bytes& captures, const Bytes& trailer) {
	// The length bytes stay zero here and the replies still decode, so only the real record size
	// and the capture count matter to these tests.
	return Concat({{0x10, 0x00, 0x00, 0x00, 0xEE, 0x01, 0x34, 0x12, uint8_t(count), uint8_t(count >> 8)}, captures,
	               trailer});
}

TEST(AerloReplies, GetAllCarriesTheModulesState) {
	// A byte holds 0x40 plus its offset, so an expected value names its place: 0x47464544 is bytes
	// 4 to 7, 0x55545352 bytes 18 to 21 and 0x63626160 bytes 32 to 35.
	Bytes capture = Counting(38, 0x40);
	capture[2] = 0x95; // flags 0101: two uploads, overflow
	capture[26] = 0x01;
	const auto message = CommandPacket::DecodeToMessage(GetAllReply(2, Concat({capture, capture}), {0x01, 0x00}));

	ASSERT_TRUE(message && message->status);
	EXPECT_TRUE(message->success);
	EXPECT_EQ(message->responseTo, 0x0010);
	const auto& status = *message->status;
	EXPECT_EQ(status.statusFlags, 0x01);
	EXPECT_EQ(status.sleepValue, 0x1234);
	EXPECT_EQ(status.vinFlags, 0x01);
	ASSERT_EQ(status.captures.size(), 2u);
	const auto& first = status.captures[0];
	EXPECT_EQ(first.captureWord(), 0x4140);
	EXPECT_EQ(first.captureNibble(), 0x03);
	EXPECT_EQ(first.captureValue(), 0x47464544u);
	EXPECT_TRUE(first.overflowed());
	EXPECT_EQ(first.uploadCount(), 2u);
	EXPECT_EQ(first.uploadFirst(0), 0x55545352u);
	EXPECT_EQ(first.uploadSecond(1), 0x63626160u);
	EXPECT_TRUE(first.uploadPresent(0));
	EXPECT_FALSE(first.uploadPresent(1));
}

TEST(AerloReplies, GetAllLengths) {
	struct Case {
		const char* name;
		Bytes reply;
		bool decodes;
		uint8_t vinFlags;
	};
	// The header takes ten bytes and a capture 38, so two captures need 76 bytes where the short
	// row gives 70. The trailer may be absent; with one byte of it the reply still decodes, but
	// vinFlags stays 0.
	const Case cases[] = {
	    {"no capture, no VIN flags", GetAllReply(0, {}, {}), true, 0},
	    {"no capture, VIN flags", GetAllReply(0, {}, {0x01, 0x00}), true, 1},
	    {"VIN flags without the byte after", GetAllReply(0, {}, {0x01}), true, 0},
	    // Two captures announced, 80 bytes in all.
	    {"captures cut short", GetAllReply(2, Bytes(70, 0), {}), false, 0},
	    {"header cut short", Bytes{0x10, 0x00, 0x06, 0x00, 0, 0, 0, 0, 0}, false, 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const auto message = CommandPacket::DecodeToMessage(c.reply);
		ASSERT_EQ(message != nullptr, c.decodes);
		if (message) {
			EXPECT_TRUE(message->status->captures.empty());
			EXPECT_EQ(message->status->vinFlags, c.vinFlags);
		}
	}
}

TEST(AerloReplies, ResultsSignalsAndTheVIN) {
	const auto failed = CommandPacket::DecodeToMessage({0x14, 0x00, 0x04, 0x00, 0x12, 0x00, 0x00, 0x00});
	ASSERT_TRUE(failed);
	EXPECT_EQ(failed->responseTo, 0x0012);
	EXPECT_FALSE(failed->success);

	// The value is the last four bytes, low byte first; the 0xFF bytes before it would show if the
	// wrong word were read.
	const auto signal = CommandPacket::DecodeToMessage(
	    {0x13, 0x00, 0x0A, 0x00, 0x6D, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x80});
	ASSERT_TRUE(signal);
	EXPECT_EQ(signal->value, 0x80000002u);
	EXPECT_EQ(signal->responseTo, 0x0013);

	const Bytes vin = {'W', 'V', 'W', 'Z', 'Z', 'Z', '1', 'K', 'Z', 'A', 'W', '0', '0', '0', '0', '0', '1', 'X'};
	const auto full = CommandPacket::DecodeToMessage(Concat({{0x16, 0x00, 0x12, 0x00}, vin}));
	ASSERT_TRUE(full);
	EXPECT_EQ(full->vin, std::string(vin.begin(), vin.end()));
	// A zero in the eighteenth place ends the text, so the string has 17 characters and no
	// trailing NUL.
	const auto padded = CommandPacket::DecodeToMessage(Concat({{0x16, 0x00, 0x12, 0x00}, Bytes(vin.begin(), vin.begin() + 17), {0}}));
	ASSERT_TRUE(padded);
	EXPECT_EQ(padded->vin, std::string(vin.begin(), vin.begin() + 17));
}

TEST(AerloReplies, ShortOrUnknownRecordsDoNotDecode) {
	// The GetSignal, result and VIN records are each one byte short: 13 of 14, 7 of 8 and 21 of
	// 22. 0x11 is a known request id but has no reply form.
	const Bytes records[] = {
	    {0x10, 0x00, 0x00},
	    Bytes{0x13, 0x00, 0x0A, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0},
	    Bytes{0x14, 0x00, 0x04, 0x00, 0x12, 0x00, 0x00},
	    Concat({{0x16, 0x00, 0x12, 0x00}, Bytes(17, 'A')}),
	    Bytes{0x11, 0x00, 0x00, 0x00},
	    Bytes{0x99, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
	};
	for (const auto& record : records)
		EXPECT_EQ(CommandPacket::DecodeToMessage(record), nullptr) << ::testing::PrintToString(record);
}

} // namespace
} // namespace velnor::testing
