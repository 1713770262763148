/*
 * Checks how a batch of PHY register accesses becomes bytes and how a reply becomes entries again.
 * Both use one layout: a 4-byte header with the entry count (low byte first), a marker of 1 and
 * the entry size 8, then 8 bytes per entry. The tests fill an EthPhyMessage through
 * appendPhyMessage, run it through the fixture's encode or decode, and look at bytes, entries and
 * events. Bad values can be stopped at two points: on append, or on encode, which refuses the
 * batch as a whole.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/hardwareethernetphyregisterpacket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace velnor {
namespace {

using testing::Bytes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Pair;
using EventType = APIEvent::Type;
using Severity = APIEvent::Severity;

// GoogleTest constructs a new fixture for each test, so `log` starts out empty there. Inside a
// test it collects over several calls, and a loop that compares it per case has to clear it first.
class PhyRegisterPacketTest : public ::testing::Test {
protected:
	testing::ReportLog log;

	bool encode(const EthPhyMessage& message, Bytes& out) {
		return HardwareEthernetPhyRegisterPacket::EncodeFromMessage(message, out, log.reporter());
	}
	std::shared_ptr<EthPhyMessage> decode(const Bytes& bytes) {
		return HardwareEthernetPhyRegisterPacket::DecodeToMessage(bytes, log.reporter());
	}
};

TEST_F(PhyRegisterPacketTest, Clause22EntryEncodesByteExact) {
	EthPhyMessage message;
	ASSERT_TRUE(message.appendPhyMessage(true, false, 1, 0, 2, 0x1234, true));
	Bytes out;
	ASSERT_TRUE(encode(message, out));
	// After the header come the flags, the version 1 in the high nibble of 0x10, the PHY address
	// and the device address, then register and value, both low byte first.
	EXPECT_THAT(out, ElementsAre(0x01, 0x00, 0x01, 0x08, 0x03, 0x10, 0x01, 0x00, 0x02, 0x00, 0x34, 0x12));
	EXPECT_THAT(log.events, IsEmpty());
}

TEST_F(PhyRegisterPacketTest, Clause45EntryCarriesDeviceAddressAndSetsBit2) {
	EthPhyMessage message;
	ASSERT_TRUE(message.appendPhyMessage(false, true, 31, 7, 0xABCD, 0x0102, false));
	Bytes out = {0xEE};
	ASSERT_TRUE(encode(message, out));
	// Appended after what the output held.
	EXPECT_THAT(out, ElementsAre(0xEE, 0x01, 0x00, 0x01, 0x08, 0x04, 0x10, 31, 7, 0xCD, 0xAB, 0x02, 0x01));
}

TEST_F(PhyRegisterPacketTest, EntryCountLimits) {
	struct Case {
		size_t entries;
		bool encodes;
		std::vector<std::pair<EventType, Severity>> events;
	};
	const std::vector<Case> cases = {
	    {0, false, {{EventType::RequiredParameterNull, Severity::Error}}},
	    {1, true, {}},
	    {128, true, {}},
	    {129, false, {{EventType::MessageMaxLengthExceeded, Severity::Error}}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.entries);
		log.events.clear();
		EthPhyMessage message;
		// The register wraps at 32 because append refuses a higher one in a clause 22 entry.
		for (size_t i = 0; i < c.entries; i++)
			ASSERT_TRUE(message.appendPhyMessage(false, false, 1, 0, uint16_t(i % 32), uint16_t(i), false));
		Bytes out = {0xEE};
		EXPECT_EQ(encode(message, out), c.encodes);
		EXPECT_EQ(log.events, c.events);
		if (c.encodes) {
			// One byte was in `out` already, the header adds 4 and each entry 8, so 128 entries
			// end at 1029 bytes.
			ASSERT_EQ(out.size(), 1 + 4 + 8 * c.entries);
			EXPECT_EQ(out[1], c.entries);
			EXPECT_EQ(out[2], 0);
		} else {
			EXPECT_THAT(out, ElementsAre(0xEE));
		}
	}
}

// A batch refused part-way leaves nothing of itself behind, so that a caller
// that ignores the result cannot send the good half of it.
TEST_F(PhyRegisterPacketTest, BadEntryAnywhereRefusesTheWholeBatch) {
	struct Case {
		std::string name;
		PhyMessage bad;
	};
	PhyMessage register32;
	register32.regAddress = 32;
	PhyMessage phy32;
	phy32.phyAddress = 32;
	phy32.clause45 = true;
	PhyMessage clause45Device32;
	clause45Device32.clause45 = true;
	clause45Device32.devAddress = 32;
	const std::vector<Case> cases = {
	    {"Clause22Register32", register32}, {"PhyAddress32", phy32}, {"Clause45Device32", clause45Device32}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		log.events.clear();
		EthPhyMessage message;
		for (int i = 0; i < 4; i++)
			ASSERT_TRUE(message.appendPhyMessage(false, false, 1, 0, 2, 3, false));
		// The overload that takes a pointer does not check the addresses, which is how the bad
		// entry reaches the encoder. It is the fifth of six, so four good entries precede it and
		// none of them may show up in `out`.
		ASSERT_TRUE(message.appendPhyMessage(std::make_shared<PhyMessage>(c.bad)));
		ASSERT_TRUE(message.appendPhyMessage(false, false, 1, 0, 2, 3, false));
		Bytes out = {0xEE, 0xEF};
		EXPECT_FALSE(encode(message, out));
		EXPECT_THAT(out, ElementsAre(0xEE, 0xEF));
		EXPECT_THAT(log.events, ElementsAre(Pair(EventType::ParameterOutOfRange, Severity::Error)));
	}
}

TEST_F(PhyRegisterPacketTest, AppendChecksTheAddressesItsClauseUses) {
	struct Case {
		std::string name;
		bool clause45;
		uint8_t phy;
		uint8_t device;
		uint16_t reg;
		bool appended;
	};
	// Clause 22 limits the register to 31 and leaves the device address unchecked; clause 45
	// limits the device address to 31 and lets the register use its full 16 bits.
	const std::vector<Case> cases = {
	    {"Clause22DeviceAddressUnchecked", false, 1, 40, 31, true},
	    {"Clause22Register32", false, 1, 0, 32, false},
	    {"Clause45DeviceAddress40", true, 1, 40, 0xFFFF, false},
	    {"Clause45WideRegister", true, 1, 31, 0xFFFF, true},
	    {"PhyAddress32", false, 32, 0, 0, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EthPhyMessage message;
		EXPECT_EQ(message.appendPhyMessage(false, c.clause45, c.phy, c.device, c.reg, 0, false), c.appended);
		ASSERT_EQ(message.getMessageCount(), c.appended ? 1u : 0u);
		if (c.appended) {
			EXPECT_EQ(message.messages[0]->version, 1);
			EXPECT_EQ(message.messages[0]->reserved, 0);
		}
	}
	EthPhyMessage message;
	EXPECT_FALSE(message.appendPhyMessage(nullptr));
	EXPECT_EQ(message.getMessageCount(), 0u);
}

TEST_F(PhyRegisterPacketTest, ReplyDecodesEveryField) {
	// Bits 3..7 of byte 0 are not read.
	const Bytes reply = {0x02, 0x00, 0x01, 0x08, 0xFD, 0x5A, 0x11, 0x12, 0x34, 0x12, 0x78, 0x56,
	                     0x00, 0x10, 0x03, 0x00, 0x05, 0x00, 0xFF, 0xFF};
	const auto message = decode(reply);
	ASSERT_TRUE(message);
	EXPECT_EQ(message->type, Message::Type::EthernetPhyRegister);
	ASSERT_EQ(message->getMessageCount(), 2u);
	const PhyMessage& first = *message->messages[0];
	EXPECT_TRUE(first.entryBit0);
	EXPECT_FALSE(first.entryBit1);
	EXPECT_TRUE(first.clause45);
	// Byte 1 of the entry is 0x5A: the low nibble is `reserved`, the high nibble the version.
	EXPECT_EQ(first.reserved, 0xA);
	EXPECT_EQ(first.version, 0x5);
	EXPECT_EQ(first.phyAddress, 0x11);
	EXPECT_EQ(first.devAddress, 0x12);
	EXPECT_EQ(first.regAddress, 0x1234);
	EXPECT_EQ(first.regValue, 0x5678);
	const PhyMessage& second = *message->messages[1];
	EXPECT_FALSE(second.entryBit0 || second.entryBit1 || second.clause45);
	EXPECT_EQ(second.version, 1);
	EXPECT_EQ(second.phyAddress, 3);
	EXPECT_EQ(second.regAddress, 5);
	EXPECT_EQ(second.regValue, 0xFFFF);
	EXPECT_THAT(log.events, IsEmpty());
}

TEST_F(PhyRegisterPacketTest, EncodedBatchDecodesToItself) {
	EthPhyMessage message;
	// The modulo keeps the addresses valid for both clauses, and the three masks run through the
	// eight flag combinations. i * 513 puts i in the low byte and 2 * i in the high byte, so
	// swapped bytes would show; the largest value, 127 * 513 = 65151, still fits 16 bits.
	for (uint8_t i = 0; i < 128; i++)
		ASSERT_TRUE(message.appendPhyMessage(i & 1, i & 2, i % 32, (i * 7) % 32, uint16_t(i % 32), uint16_t(i * 513),
		                                     i & 4));
	Bytes out;
	ASSERT_TRUE(encode(message, out));
	const auto decoded = decode(out);
	ASSERT_TRUE(decoded);
	ASSERT_EQ(decoded->getMessageCount(), 128u);
	for (size_t i = 0; i < 128; i++) {
		SCOPED_TRACE(i);
		const auto& a = *message.messages[i];
		const auto& b = *decoded->messages[i];
		EXPECT_EQ(std::tie(a.entryBit0, a.entryBit1, a.clause45, a.reserved, a.version, a.phyAddress, a.devAddress,
		                   a.regAddress, a.regValue),
		          std::tie(b.entryBit0, b.entryBit1, b.clause45, b.reserved, b.version, b.phyAddress, b.devAddress,
		                   b.regAddress, b.regValue));
	}
}

TEST_F(PhyRegisterPacketTest, RepliesThatDoNotFitGiveNoEntries) {
	struct Case {
		std::string name;
		Bytes reply;
	};
	const Bytes good = {0x01, 0x00, 0x01, 0x08, 0x00, 0x10, 0x01, 0x00, 0x02, 0x00, 0x34, 0x12};
	auto with = [&](size_t at, uint8_t value) {
		Bytes changed = good;
		changed[at] = value;
		return changed;
	};
	Bytes longer = good;
	longer.push_back(0);
	Bytes count129 = {0x81, 0x00, 0x01, 0x08};
	// The size, 4 + 129 * 8 = 1036, is just what the count announces, so it is the limit of 128
	// entries that rejects this reply.
	count129.resize(4 + 129 * 8);
	const std::vector<Case> cases = {
	    {"CountZero", {0x00, 0x00, 0x01, 0x08}},
	    {"WrongEntrySize", with(3, 9)},
	    {"WrongMarker", with(2, 2)},
	    {"CountTwoForOneEntry", with(0, 2)},
	    {"OneByteTooMany", longer},
	    {"OneByteShort", Bytes(good.begin(), good.end() - 1)},
	    {"Count129", count129},
	};
	// Once the 4 header bytes are there, a rejected reply still gives a message, with no entries
	// and no event. A caller therefore has to check the count as well as the pointer.
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const auto message = decode(c.reply);
		ASSERT_TRUE(message);
		EXPECT_EQ(message->getMessageCount(), 0u);
	}
	EXPECT_THAT(log.events, IsEmpty());
}

TEST_F(PhyRegisterPacketTest, ReplyOfThreeBytesIsRefused) {
	// Too short for the 4-byte header, these replies give null and an event instead of an empty
	// message. The log is not cleared in between, so two events are expected.
	EXPECT_FALSE(decode({0x01, 0x00, 0x01}));
	EXPECT_FALSE(decode({}));
	EXPECT_THAT(log.events, ElementsAre(Pair(EventType::RequiredParameterNull, Severity::Error),
	                                    Pair(EventType::RequiredParameterNull, Severity::Error)));
}

} // namespace
} // namespace velnor
