/*
 * Checks the FlexRay control protocol from both ends. The Build functions are compared with
 * literal command bytes: controller, a two-byte length that counts the opcode and arguments,
 * opcode, arguments. Replies, which carry only controller and opcode before their words, are
 * decoded by the FlexRayControlMessage constructor. It sets decoded on success, and the tests of
 * refused or cut replies rely on that flag.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/flexraycontrolmessage.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

using namespace velnor;
using FlexRay::Channel;
using FlexRay::Opcode;
using velnor::testing::AppendLittleEndian;
using velnor::testing::Bytes;

namespace {

// E-Ray register byte addresses.
constexpr uint16_t LCK = 0x01C;
// Commands carry the word address, a quarter of this byte address: 0x3F4 goes out as 0xFD and
// LCK's 0x01C as 0x07.
constexpr uint16_t ENDN = 0x3F4;

// Wraps the payload in a packet as a device reply would arrive; the constructor does the decoding,
// so no further call is needed.
FlexRayControlMessage Reply(Bytes payload) {
	return FlexRayControlMessage(Packet{Network(Network::NetID::FLEXRAY_CONTROL, false), std::move(payload)});
}

} // namespace

TEST(FlexRayControlMessage, RegisterCommands) {
	EXPECT_EQ(FlexRayControlMessage::BuildReadCCRegsArgs(0, ENDN, 1),
	          (Bytes{0x00, 0x04, 0x00, 0x01, 0xFD, 0x00, 0x01}));
	EXPECT_EQ(FlexRayControlMessage::BuildWriteCCRegArgs(0, LCK, 0xCE),
	          (Bytes{0x00, 0x07, 0x00, 0x02, 0x07, 0x00, 0xCE, 0x00, 0x00, 0x00}));
	EXPECT_EQ(FlexRayControlMessage::BuildWriteCCRegArgs(1, 0x500, 0x12345678),
	          (Bytes{0x01, 0x07, 0x00, 0x02, 0x40, 0x01, 0x78, 0x56, 0x34, 0x12}));
}

TEST(FlexRayControlMessage, BaseHeaderLength) {
	EXPECT_EQ(FlexRayControlMessage::BuildBaseControlArgs(1, Opcode::Status, Bytes{}), (Bytes{0x01, 0x01, 0x00, 0x04}));

	// The length field stops at 0xFFFF; the arguments still go out whole.
	const Bytes largest(0xFFFE, 0xAB);
	// With the opcode the length is exactly 0xFFFF here. The larger case below comes to 0x10001,
	// which would read as 1 if it were cut to 16 bits instead of capped.
	const auto fits = FlexRayControlMessage::BuildBaseControlArgs(0, Opcode::WriteCCReg, largest);
	ASSERT_EQ(fits.size(), 4 + largest.size());
	EXPECT_EQ(fits[1], 0xFF);
	EXPECT_EQ(fits[2], 0xFF);
	const Bytes larger(0x10000, 0xAB);
	const auto capped = FlexRayControlMessage::BuildBaseControlArgs(0, Opcode::WriteCCReg, larger);
	ASSERT_EQ(capped.size(), 4 + larger.size());
	EXPECT_EQ(capped[1], 0xFF);
	EXPECT_EQ(capped[2], 0xFF);
}

TEST(FlexRayControlMessage, MessageBufferDataFillsWholeWords) {
	struct Case {
		const char* name;
		Bytes data;
		uint16_t length;
		Bytes arguments; // after the opcode
	};
	// The second argument byte counts 32-bit words, with the length rounded up: 5 bytes give 2
	// words. The filling comes from the data while there is any, so that row sends bytes 6 to 8 as
	// they are, and zeros are used only past the end of the data.
	const Case cases[] = {
	    {"padded to a word", {0x11, 0x22}, 2, {0x05, 0x01, 0x11, 0x22, 0x00, 0x00}},
	    {"data shorter than the length",
	     {0x11, 0x22, 0x33, 0x44},
	     8,
	     {0x05, 0x02, 0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00, 0x00}},
	    {"data longer than the length", {1, 2, 3, 4, 5, 6, 7, 8}, 4, {0x05, 0x01, 1, 2, 3, 4}},
	    {"length within a word", {1, 2, 3, 4, 5, 6, 7, 8}, 5, {0x05, 0x02, 1, 2, 3, 4, 5, 6, 7, 8}},
	    {"no data", {}, 0, {0x05, 0x00}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// Of the buffer number 0x0305 only the low byte, 0x05, is sent.
		const auto payload = FlexRayControlMessage::BuildWriteMessageBufferArgs(1, 0x0305, c.data, c.length);
		Bytes expected{0x01, static_cast<uint8_t>(c.arguments.size() + 1), 0x00, 0x03};
		expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
		EXPECT_EQ(payload, expected);
	}
}

TEST(FlexRayControlMessage, MessageBufferWordCountMatchesTheDataSent) {
	// The count byte states at most 255 words; the data sent must not run
	// past what it states, or the device would read the rest as a new command.
	const Bytes data(2000, 0x5A);
	// 1020 bytes are exactly 255 words, while 1021 would round up to 256 and no longer fit the
	// count byte.
	for (const uint16_t length : {uint16_t{1020}, uint16_t{1021}, uint16_t{0xFFFF}}) {
		SCOPED_TRACE(length);
		const auto payload = FlexRayControlMessage::BuildWriteMessageBufferArgs(0, 1, data, length);
		ASSERT_GE(payload.size(), 6u);
		const size_t words = payload[5];
		EXPECT_EQ(words, 255u);
		EXPECT_EQ(payload.size(), 6 + 4 * words);
		// The controller byte and the two length bytes are not counted: 1026 bytes in all give
		// 1023.
		EXPECT_EQ(payload[1] | payload[2] << 8, static_cast<int>(payload.size() - 3));
	}
}

TEST(FlexRayControlMessage, AddConfiguredTxMessage) {
	// Both 16-bit values go out low byte first, and the length 7 is the opcode plus six argument
	// bytes.
	EXPECT_EQ(FlexRayControlMessage::BuildAddConfiguredTxMessageArgs(1, 0x1234, 0xABCD, 0xF0, 0x20, Channel::AB),
	          (Bytes{0x01, 0x07, 0x00, 0x05, 0x34, 0x12, 0xCD, 0xAB, 0x10, 0x03}));
}

TEST(FlexRayControlMessage, UndecodedStartsFromItsDefaults) {
	const auto message = Reply({});
	EXPECT_EQ(message.type, Message::Type::FlexRayControl);
	EXPECT_FALSE(message.decoded);
	EXPECT_EQ(message.controller, 0xFF);
	EXPECT_EQ(static_cast<uint8_t>(message.opcode), 0xFF);
	EXPECT_EQ(message.pocStatus, 0xFF);
	EXPECT_TRUE(message.registerWords.empty());
}

TEST(FlexRayControlMessage, RegisterReadReplies) {
	struct Case {
		const char* name;
		Bytes payload;
		uint8_t controller;
		std::vector<uint32_t> words;
	};
	// A register reply may hold any number of words, even none. One to three bytes left at the end
	// are dropped and the message still counts as decoded.
	const Case cases[] = {
	    {"one word", {0x00, 0x01, 0x21, 0x43, 0x65, 0x87}, 0, {0x87654321}},
	    {"no words", {0x00, 0x01}, 0, {}},
	    {"less than a word", {0x01, 0x01, 0xAA, 0xBB, 0xCC}, 1, {}},
	    {"trailing bytes", {0x01, 0x01, 1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF}, 1, {1, 2}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const auto message = Reply(c.payload);
		EXPECT_TRUE(message.decoded);
		EXPECT_EQ(message.controller, c.controller);
		EXPECT_EQ(message.opcode, Opcode::ReadCCRegs);
		EXPECT_EQ(message.registerWords, c.words);
		EXPECT_EQ(message.pocStatus, 0xFF);
	}
}

TEST(FlexRayControlMessage, StatusReport) {
	// The report needs eight whole words after the two header bytes. Word 0 ends in 0xC5 and must
	// give pocStatus 0x05, so the two top bits of that byte and everything above it are masked
	// off.
	Bytes payload{0x01, 0x04};
	for (uint32_t word = 0; word < 8; word++) {
		const uint32_t value = word == 0 ? 0xFFFFFFC5 : 0x1000 + word;
		AppendLittleEndian(payload, value, 4);
	}
	const auto message = Reply(payload);
	EXPECT_TRUE(message.decoded);
	EXPECT_EQ(message.opcode, Opcode::Status);
	EXPECT_EQ(message.pocStatus, 0x05);
	EXPECT_EQ(message.reportWord4, 0x1004u);
	EXPECT_EQ(message.reportWord6, 0x1006u);
	EXPECT_EQ(message.reportWord7, 0x1007u);
	EXPECT_EQ(message.registerWords.size(), 8u);

	// One byte less leaves seven whole words; the reply is then refused and its fields keep their
	// defaults.
	payload.pop_back();
	const auto cut = Reply(payload);
	EXPECT_FALSE(cut.decoded);
	EXPECT_EQ(cut.pocStatus, 0xFF);
	EXPECT_EQ(cut.reportWord4, 0u);
}

TEST(FlexRayControlMessage, RefusedReplies) {
	struct Case {
		const char* name;
		Bytes payload;
	};
	// The first four bytes after the header of the controller 2 and opcode 2 rows are a valid
	// register word, so only the controller or opcode can cause the refusal.
	const Case cases[] = {
	    {"one byte", {0x00}},
	    {"controller 2", {0x02, 0x01, 0x21, 0x43, 0x65, 0x87}},
	    {"opcode 2", {0x00, 0x02, 0x21, 0x43, 0x65, 0x87}},
	    {"opcode 3", {0x00, 0x03}},
	    {"status without words", {0x00, 0x04}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_FALSE(Reply(c.payload).decoded);
	}
}
