/*
 * Checks the decoders that turn raw device reply bytes into typed messages, with a group of tests
 * for each kind of message. The tests build payloads by hand or with small helpers, decode them
 * and compare the fields; payloads that are too short or of the wrong kind must give a null
 * pointer. Counting fills payloads with ascending bytes, so an expected value also tells the
 * offset it was read from. Integers of several bytes are little-endian.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/diskdatamessage.h"
#include "velnor/communication/message/extendeddatamessage.h"
#include "velnor/communication/message/extendedresponsepacket.h"
#include "velnor/communication/message/flashmemorymessage.h"
#include "velnor/communication/message/main51message.h"
#include "velnor/communication/message/readsettingsmessage.h"
#include "velnor/communication/message/resetstatusmessage.h"
#include "velnor/communication/message/serialnumber.h"
#include "velnor/communication/message/serialnumbermessage.h"
#include "velnor/communication/message/teskreadmemorysdmessage.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace velnor;
using velnor::testing::AppendLittleEndian;
using velnor::testing::Bytes;
using velnor::testing::Counting;
using NetID = Network::NetID;

namespace {

// Expects a network outside any virtual network, which is why its agnostic id must equal its own
// id.
void ExpectInternalNetwork(const Network& network, NetID netid) {
	EXPECT_EQ(network.getNetID(), netid);
	EXPECT_EQ(network.getType(), Network::Type::Internal);
	EXPECT_EQ(network.getVnetAgnosticNetid(), netid);
	EXPECT_EQ(network.getVnetId(), Network::VnetId::None);
}

} // namespace

TEST(Main51Message, CommandByteThenData) {
	const auto message = Main51Message::DecodeToMessage(Bytes{0xA4, 0x01, 0x02});
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->type, Message::Type::Main51);
	EXPECT_EQ(message->timestamp, 0u);
	ExpectInternalNetwork(message->network, NetID::MAIN51);
	EXPECT_EQ(message->command, 0xA4);
	EXPECT_FALSE(message->shortForm);
	EXPECT_EQ(message->data, (Bytes{0x01, 0x02}));

	const auto bare = Main51Message::DecodeToMessage(Bytes{0xA6});
	ASSERT_NE(bare, nullptr);
	EXPECT_EQ(bare->command, 0xA6);
	EXPECT_TRUE(bare->data.empty());
}

TEST(Main51Message, EmptyPayloadIsRefused) {
	EXPECT_EQ(Main51Message::DecodeToMessage(Bytes{}), nullptr);
}

// Byte 0 is the command, bytes 1 to 8 the serial, 9 to 14 the MAC and 15 to 30 the board serial.
// An optional part counts only when it is there in full, so 14 bytes, one short of the MAC, leave
// hasMac false and the array zero, and bytes past the 31st change nothing.
TEST(SerialNumberMessage, OptionalPartsFollowThePayloadSize) {
	struct Case {
		size_t size;
		bool hasMac;
		bool hasBoardSerial;
	};
	for (const auto& c : {Case{9, false, false}, Case{14, false, false}, Case{15, true, false}, Case{30, true, false},
	                      Case{31, true, true}, Case{40, true, true}}) {
		SCOPED_TRACE(c.size);
		Bytes payload = Counting(c.size, 0x20);
		// Only byte 0 is overwritten, so the byte at offset n remains 0x20 + n: the MAC starts
		// with 0x29 and the board serial runs from 0x2F to 0x3E.
		payload[0] = 0xA1;
		const auto message = SerialNumberMessage::DecodeToMessage(payload);
		ASSERT_NE(message, nullptr);
		EXPECT_EQ(message->type, Message::Type::Main51);
		ExpectInternalNetwork(message->network, NetID::MAIN51);
		EXPECT_EQ(message->command, 0xA1);
		EXPECT_TRUE(message->data.empty());
		EXPECT_EQ(message->hasMac, c.hasMac);
		EXPECT_EQ(message->hasBoardSerial, c.hasBoardSerial);
		if (c.hasMac)
			EXPECT_EQ(message->mac, (std::array<uint8_t, 6>{0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E}));
		else
			EXPECT_EQ(message->mac, (std::array<uint8_t, 6>{}));
		if (c.hasBoardSerial) {
			EXPECT_EQ(message->boardSerial.front(), 0x2F);
			EXPECT_EQ(message->boardSerial.back(), 0x3E);
		} else {
			EXPECT_EQ(message->boardSerial, (std::array<uint8_t, 16>{}));
		}
	}
}

TEST(SerialNumberMessage, SerialIsTheLow32BitsAsText) {
	// 16796160 = 0x01004A00 is "0A0000"; the high half of the u64 is not part of it.
	const Bytes payload{0xA1, 0x00, 0x4A, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
	// Bytes 1 to 4 read as 0x01004A00; in base 36 that is 10 times 36^4, which puts the digit A in
	// second place.
	const auto message = SerialNumberMessage::DecodeToMessage(payload);
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->serial, "0A0000");
}

TEST(SerialNumberMessage, PayloadWithoutTheWholeSerialIsRefused) {
	for (size_t size = 0; size < 9; size++) {
		SCOPED_TRACE(size);
		Bytes payload(size, 0x11);
		if (size > 0)
			payload[0] = 0xA1;
		EXPECT_EQ(SerialNumberMessage::DecodeToMessage(payload), nullptr);
	}
}

TEST(SerialNumToString, DecimalAndBase36Ranges) {
	struct Case {
		uint32_t serial;
		const char* text;
	};
	// Values below 16796160 are printed in decimal, those from there up to 36^6 - 1 = 2176782335
	// as six base-36 digits with leading zeros, and larger ones, which would need a seventh digit,
	// as 0. The cases sit on both sides of each switch.
	for (const auto& c :
	     {Case{0, "0"}, Case{1, "1"}, Case{79999, "79999"}, Case{16796159, "16796159"}, Case{16796160, "0A0000"},
	      Case{60466176, "100000"}, Case{2176782335u, "ZZZZZZ"}, Case{2176782336u, "0"}, Case{0xFFFFFFFFu, "0"}}) {
		SCOPED_TRACE(c.serial);
		EXPECT_EQ(SerialNumToString(c.serial), c.text);
	}
}

namespace {

// A settings reply: result code, nine header bytes, then an image of
// imageSize bytes whose bytes 8-9 state statedLength, then the pad bytes.
Bytes SettingsReply(uint8_t resultCode, size_t imageSize, uint16_t statedLength, size_t pad) {
	Bytes payload(10, 0xEE);
	payload[0] = resultCode;
	// imageSize must be at least 10, because the stated length overwrites image bytes 8 and 9,
	// which are bytes 18 and 19 of the reply.
	Bytes image = Counting(imageSize, 0x40);
	image[8] = static_cast<uint8_t>(statedLength);
	image[9] = static_cast<uint8_t>(statedLength >> 8);
	payload.insert(payload.end(), image.begin(), image.end());
	payload.insert(payload.end(), pad, 0x00);
	return payload;
}

Bytes ImageOf(const Bytes& reply, size_t imageSize) {
	return Bytes(reply.begin() + 10, reply.begin() + 10 + static_cast<ptrdiff_t>(imageSize));
}

} // namespace

TEST(ReadSettingsMessage, ImageRepliesCarryTheImageAlone) {
	// Result code 7 (defaults used) carries an image like code 0: handing on
	// the whole reply would shift the image by its ten header bytes.
	for (const uint8_t code : {0, 7}) {
		SCOPED_TRACE(code);
		const Bytes padded = SettingsReply(code, 300, 300, 1);
		const auto message = ReadSettingsMessage::DecodeToMessage(padded);
		ASSERT_NE(message, nullptr);
		EXPECT_EQ(message->type, Message::Type::ReadSettings);
		ExpectInternalNetwork(message->network, NetID::READ_SETTINGS);
		EXPECT_EQ(message->resultCode, code);
		EXPECT_EQ(message->data, ImageOf(padded, 300));

		const Bytes unpadded = SettingsReply(code, 300, 300, 0);
		const auto whole = ReadSettingsMessage::DecodeToMessage(unpadded);
		ASSERT_NE(whole, nullptr);
		EXPECT_EQ(whole->data, ImageOf(unpadded, 300));

		// Only a single pad byte after the stated length is dropped.
		const Bytes twoPads = SettingsReply(code, 300, 300, 2);
		const auto kept = ReadSettingsMessage::DecodeToMessage(twoPads);
		ASSERT_NE(kept, nullptr);
		// With two extra bytes nothing is trimmed, so the 300 image bytes and both pads remain.
		EXPECT_EQ(kept->data.size(), 302u);
	}
}

// For these result codes data is the reply as received, with prefix and pad, and no minimum for an
// image applies: one byte is long enough.
TEST(ReadSettingsMessage, OtherResultCodesKeepTheWholeReply) {
	const Bytes reply = SettingsReply(3, 20, 20, 1);
	const auto message = ReadSettingsMessage::DecodeToMessage(reply);
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->resultCode, 3);
	EXPECT_EQ(message->data, reply);

	const auto codeOnly = ReadSettingsMessage::DecodeToMessage(Bytes{0x05});
	ASSERT_NE(codeOnly, nullptr);
	EXPECT_EQ(codeOnly->data, Bytes{0x05});
}

TEST(ReadSettingsMessage, RepliesTooShortForTheImageLengthAreRefused) {
	EXPECT_EQ(ReadSettingsMessage::DecodeToMessage(Bytes{}), nullptr);
	for (const uint8_t code : {0, 7}) {
		// The stated length ends at reply byte 19, after ten prefix bytes and image bytes 0 to 9,
		// so 19 bytes are still one too few.
		for (size_t size = 1; size < 20; size++) {
			SCOPED_TRACE(size);
			Bytes payload(size, 0);
			payload[0] = code;
			EXPECT_EQ(ReadSettingsMessage::DecodeToMessage(payload), nullptr);
		}
		Bytes smallest(20, 0);
		smallest[0] = code;
		const auto message = ReadSettingsMessage::DecodeToMessage(smallest);
		ASSERT_NE(message, nullptr);
		// The stated length is 0 here, yet the ten image bytes are kept, as the excess is ten
		// bytes and not a single pad byte.
		EXPECT_EQ(message->data.size(), 10u);
	}
}

TEST(ResetStatusMessage, ScaledValuesKeepTheirFullSize) {
	struct Case {
		uint8_t low;
		uint8_t high;
		uint32_t scaled;
	};
	// The raw 16-bit value is multiplied by 25: 0x03E8 is 1000 and gives 25000. 0x0FFF gives 4095
	// * 25 = 102375, which a 16-bit result would cut to 36839, so the fields must be wider.
	for (const auto& c : {Case{0xE8, 0x03, 25000}, Case{0xFF, 0x0F, 102375}, Case{0xFF, 0xFF, 1638375}}) {
		SCOPED_TRACE(c.scaled);
		Bytes payload(22, 0);
		payload[0] = c.low;
		payload[1] = c.high;
		payload[2] = c.low;
		payload[3] = c.high;
		const auto message = ResetStatusMessage::DecodeToMessage(payload);
		ASSERT_NE(message, nullptr);
		EXPECT_EQ(message->value0, c.scaled);
		EXPECT_EQ(message->value2, c.scaled);
	}
}

TEST(ResetStatusMessage, FlagBits) {
	Bytes payload(22, 0);
	// Bits 1, 2, 5 and 7 are set; expected4 lists them from bit 0 upwards, the reverse of how the
	// literal reads.
	payload[4] = 0b1010'0110;
	// Bits 0, 6 and 7 of byte 5 are not read; bits 1 to 5 alternate.
	payload[5] = 0b1101'0101;
	const auto message = ResetStatusMessage::DecodeToMessage(payload);
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->type, Message::Type::ResetStatus);
	const bool byte4[] = {message->byte4Bit0, message->byte4Bit1, message->byte4Bit2, message->byte4Bit3,
	                      message->byte4Bit4, message->byte4Bit5, message->byte4Bit6, message->byte4Bit7};
	const bool expected4[] = {false, true, true, false, false, true, false, true};
	for (size_t bit = 0; bit < 8; bit++)
		EXPECT_EQ(byte4[bit], expected4[bit]) << "byte 4 bit " << bit;
	EXPECT_FALSE(message->byte5Bit1);
	EXPECT_TRUE(message->byte5Bit2);
	EXPECT_FALSE(message->byte5Bit3);
	EXPECT_TRUE(message->byte5Bit4);
	EXPECT_FALSE(message->byte5Bit5);
}

TEST(ResetStatusMessage, LongReportFieldsNeed26Bytes) {
	EXPECT_EQ(ResetStatusMessage::DecodeToMessage(Bytes(21, 0)), nullptr);
	// From 24 bytes on the two bytes of value22 are present, but both optional fields stay empty
	// until the payload reaches 26 bytes.
	for (size_t size = 22; size < 26; size++) {
		SCOPED_TRACE(size);
		const auto message = ResetStatusMessage::DecodeToMessage(Counting(size, 1));
		ASSERT_NE(message, nullptr);
		EXPECT_FALSE(message->value22.has_value());
		EXPECT_FALSE(message->value24.has_value());
	}
	const auto message = ResetStatusMessage::DecodeToMessage(Counting(26, 1));
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->value22, std::optional<uint16_t>(0x1817));
	EXPECT_EQ(message->value24, std::optional<uint16_t>(0x1A19));
}

// The size is a two-byte location plus a block of 512 bytes, and both a shorter and a longer
// payload are refused.
TEST(MemoryReadMessages, FlashBlockNeedsExactly514Bytes) {
	EXPECT_EQ(FlashMemoryMessage::DecodeToMessage(Bytes(513, 0)), nullptr);
	EXPECT_EQ(FlashMemoryMessage::DecodeToMessage(Bytes(515, 0)), nullptr);
	const Bytes payload = Counting(514, 1);
	const auto message = FlashMemoryMessage::DecodeToMessage(payload);
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->type, Message::Type::RawMessage);
	ExpectInternalNetwork(message->network, NetID::VASK_INT_MEMORYREAD);
	EXPECT_EQ(message->location, 0x0201);
	EXPECT_EQ(message->data, Bytes(payload.begin() + 2, payload.end()));
}

// Here the location takes four bytes ahead of the 512-byte block, so 01 02 03 04 reads as
// 0x04030201.
TEST(MemoryReadMessages, SDBlockNeedsExactly516Bytes) {
	EXPECT_EQ(TeskReadMemorySDMessage::DecodeToMessage(Bytes(515, 0)), nullptr);
	EXPECT_EQ(TeskReadMemorySDMessage::DecodeToMessage(Bytes(517, 0)), nullptr);
	const Bytes payload = Counting(516, 1);
	const auto message = TeskReadMemorySDMessage::DecodeToMessage(payload);
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->type, Message::Type::RawMessage);
	ExpectInternalNetwork(message->network, NetID::TESK_MEMORY_SD_READ);
	EXPECT_EQ(message->location, 0x04030201u);
	EXPECT_EQ(message->data, Bytes(payload.begin() + 4, payload.end()));
}

// A channel record has no location prefix: its 100 bytes are all data, location stays 0, and the
// size need not be 516.
TEST(MemoryReadMessages, SDChannelRecordIsAllData) {
	const Bytes record = Counting(100, 1);
	const auto message = TeskReadMemorySDMessage::FromChannelRecord(Bytes(record));
	ExpectInternalNetwork(message->network, NetID::TESK_MEMORY_SD_READ);
	EXPECT_EQ(message->location, 0u);
	EXPECT_EQ(message->data, record);
}

TEST(MemoryReadMessages, DiskDataTakesThePayload) {
	Bytes payload = Counting(4096, 1);
	// The copy must be made before the move, since payload is handed over to the decoder and
	// cannot be relied on afterwards.
	const Bytes expected = payload;
	const auto message = DiskDataMessage::DecodeToMessage(std::move(payload));
	EXPECT_EQ(message->type, Message::Type::RawMessage);
	ExpectInternalNetwork(message->network, NetID::DISK_DATA);
	EXPECT_EQ(message->data, expected);
}

TEST(ExtendedResponsePacket, FormsByExtendedId) {
	struct Case {
		const char* name;
		Bytes payload;
		uint16_t command;
		int32_t returnCode;
		Bytes data;
	};
	// The first two bytes are the extended id and the next two the body length. Id 0 reports the
	// outcome of another command: the body names command 0x41 and then -4 as a signed 32-bit
	// value.
	const Bytes genericReturn{0x00, 0x00, 0x06, 0x00, 0x41, 0x00, 0xFC, 0xFF, 0xFF, 0xFF};
	// No return code is among these bytes, yet -4 is expected. Data keeps the four header bytes,
	// unlike ids 0x10 and 0x13, whose data is the body alone.
	const Bytes reply1B{0x1B, 0x00, 0x02, 0x00, 0x09, 0x08};
	const Case cases[] = {
	    {"generic return", genericReturn, 0x41, -4, genericReturn},
	    {"disk details",
	     {0x10, 0x00, 0x08, 0x00, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7},
	     0x10,
	     0,
	     {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7}},
	    {"format progress", {0x13, 0x00, 0x01, 0x00, 0x63}, 0x13, 0, {0x63}},
	    {"disk details without body", {0x10, 0x00, 0x00, 0x00}, 0x10, 0, {}},
	    {"reply 1B", reply1B, 0x1B, -4, reply1B},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const auto message = ExtendedResponsePacket::DecodeToMessage(c.payload);
		ASSERT_NE(message, nullptr);
		EXPECT_EQ(message->type, Message::Type::ExtendedResponse);
		EXPECT_EQ(static_cast<uint16_t>(message->command), c.command);
		EXPECT_EQ(message->returnCode, c.returnCode);
		EXPECT_EQ(message->data, c.data);
	}
}

TEST(ExtendedResponsePacket, OtherRepliesAreNotExtendedResponses) {
	// A generic return needs ten bytes: four of header, two of command and four of return code.
	// The last two cases have a full header but an id this decoder does not take.
	const Bytes cases[] = {
	    {},
	    {0x10, 0x00, 0x00},                                     // header cut short
	    {0x00, 0x00, 0x06, 0x00, 0x41, 0x00, 0xFC, 0xFF, 0xFF}, // generic return of 9 bytes
	    {0x18, 0x00, 0x00, 0x00},                               // a reply with a codec of its own
	    {0x42, 0x00, 0x00, 0x00},
	};
	for (const auto& payload : cases) {
		SCOPED_TRACE(payload.size());
		EXPECT_EQ(ExtendedResponsePacket::DecodeToMessage(payload), nullptr);
	}
}

namespace {

// The header is four 32-bit fields, 16 bytes in all: kind, file index 7, offset 0x1000 and length.
// length and bodySize are separate, so a chunk can claim more or fewer bytes than it holds.
Bytes FileChunk(uint32_t kind, uint32_t length, size_t bodySize) {
	Bytes payload;
	for (const uint32_t field : {kind, 7u, 0x1000u, length})
		AppendLittleEndian(payload, field, 4);
	const Bytes body = Counting(bodySize, 1);
	payload.insert(payload.end(), body.begin(), body.end());
	return payload;
}

} // namespace

TEST(ExtendedDataMessage, ChunkCarriesItsLengthCappedAt2048) {
	struct Case {
		uint32_t length;
		size_t bodySize;
		size_t dataSize;
	};
	// Data is the smaller of length and 2048 bytes. With length 5 and a body of 40 the other 35
	// bytes are dropped; with length 5000 a body of 2048 is enough.
	for (const auto& c : {Case{5, 5, 5}, Case{5, 40, 5}, Case{0, 0, 0}, Case{2048, 2048, 2048}, Case{5000, 2048, 2048},
	                      Case{5000, 3000, 2048}}) {
		SCOPED_TRACE(c.length);
		const Bytes payload = FileChunk(13, c.length, c.bodySize);
		ASSERT_TRUE(ExtendedDataMessage::IsFileChunk(payload));
		const auto message = ExtendedDataMessage::DecodeToMessage(payload);
		ASSERT_NE(message, nullptr);
		EXPECT_EQ(message->type, Message::Type::Frame);
		ExpectInternalNetwork(message->network, NetID::EXTENDED_DATA);
		EXPECT_EQ(message->description, 0);
		EXPECT_FALSE(message->transmitted);
		EXPECT_FALSE(message->error);
		EXPECT_EQ(message->header.kind, 13u);
		EXPECT_EQ(message->header.fileIndex, 7u);
		EXPECT_EQ(message->header.offset, 0x1000u);
		// The header keeps the length as sent, so 5000 stays visible although data ends at 2048
		// bytes.
		EXPECT_EQ(message->header.length, c.length);
		EXPECT_EQ(message->data, Counting(c.dataSize, 1));
	}
}

TEST(ExtendedDataMessage, TruncatedChunkIsRefused) {
	// A chunk that holds fewer bytes than its length must not pass as whole.
	EXPECT_EQ(ExtendedDataMessage::DecodeToMessage(FileChunk(13, 100, 99)), nullptr);
	// The capped length decides here: 5000 needs 2048 bytes, and the body is one short.
	EXPECT_EQ(ExtendedDataMessage::DecodeToMessage(FileChunk(13, 5000, 2047)), nullptr);
}

TEST(ExtendedDataMessage, OnlyKind13WithAFullHeaderIsAChunk) {
	const Bytes kind12 = FileChunk(12, 4, 4);
	EXPECT_FALSE(ExtendedDataMessage::IsFileChunk(kind12));
	EXPECT_EQ(ExtendedDataMessage::DecodeToMessage(kind12), nullptr);
	// Length 0 makes the header the whole chunk, and dropping its last byte leaves 15 of the 16
	// bytes needed.
	Bytes cutHeader = FileChunk(13, 0, 0);
	cutHeader.pop_back();
	EXPECT_FALSE(ExtendedDataMessage::IsFileChunk(cutHeader));
	EXPECT_EQ(ExtendedDataMessage::DecodeToMessage(cutHeader), nullptr);
}
