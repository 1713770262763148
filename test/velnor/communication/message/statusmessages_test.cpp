/*
 * Feeds hand-built byte payloads to the status message decoders and compares the fields they give
 * back; one argument encoder is checked the other way round. A decoder answers a payload it
 * refuses with a null pointer, so the tests assert on the pointer before reading through it. The
 * gPTP decoder is tested differently: short input still gives a message, with the groups that did
 * not arrive left at 0. Its payloads carry a byte pattern, and a table of offsets predicts each
 * field from it. Client id replies are serialized with protobuf, then damaged one place at a time.
 */
#include "velnor/communication/message/clientidmessage.h"
#include "velnor/communication/message/ethernetstatusmessage.h"
#include "velnor/communication/message/genericbinarystatusmessage.h"
#include "velnor/communication/message/gptpstatus.h"
#include "velnor/communication/message/logdatamessage.h"
#include "velnor/communication/message/scriptstatusmessage.h"
#include "velnor/communication/message/tc10statusmessage.h"
#include "velnor/protocols/commands/generic/v1/client_id.pb.h"
#include "velnor/protocols/common/v1/proto_header.pb.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace velnor;
using Bytes = std::vector<uint8_t>;
using NetID = Network::NetID;

// The payload is a run of 16-bit units, low byte first, and each unit becomes one wchar_t: 0x48
// 0x00 gives L'H'. No UTF-16 decoding happens, so text has half as many characters as the payload
// has bytes, whatever the width of wchar_t.
TEST(LogDataMessage, OneCharacterPerCodeUnit) {
	struct Case {
		const char* name;
		Bytes payload;
		std::wstring text;
	};
	// The zero unit row guards against treating the text as null-terminated: it must keep three
	// characters. Its expected value is built from a character list because a wide literal passed
	// as a pointer would end at the first zero. An empty payload is valid and gives an empty text,
	// not null.
	const Case cases[] = {
	    {"plain", {0x48, 0x00, 0x69, 0x00}, L"Hi"},
	    {"empty", {}, L""},
	    // A surrogate pair stays two characters.
	    {"surrogate pair", {0x3D, 0xD8, 0x00, 0xDE}, std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
	    {"zero unit", {0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, std::wstring{L'A', L'\0', L'B'}},
	    {"high unit", {0xFF, 0xFF}, std::wstring{wchar_t(0xFFFF)}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const auto message = LogDataMessage::DecodeToMessage(c.payload);
		// ASSERT leaves the whole test on failure, so the lines below cannot dereference null, but
		// the remaining cases are then not run.
		ASSERT_NE(message, nullptr);
		EXPECT_EQ(message->type, Message::Type::LogData);
		EXPECT_EQ(message->network.getNetID(), NetID::DATA_TO_HOST);
		EXPECT_EQ(message->network.getType(), Network::Type::Internal);
		EXPECT_TRUE(message->data.empty());
		EXPECT_EQ(message->text, c.text);
	}
}

// A trailing half unit makes the decoder refuse the whole payload; the complete units before it,
// such as the 0x48 0x00 here, are not returned as partial text.
TEST(LogDataMessage, OddLengthIsRefused) {
	EXPECT_EQ(LogDataMessage::DecodeToMessage(Bytes{0x48, 0x00, 0x69}), nullptr);
	EXPECT_EQ(LogDataMessage::DecodeToMessage(Bytes{0x48}), nullptr);
}

// The payload starts with a 16-bit id and a 16-bit length, both low byte first, and the two reply
// bytes follow at offsets 4 and 5. The id must be 0x003F, the length at least 2, and both bytes
// must really be there.
TEST(TC10StatusMessage, NeedsItsIdLengthAndBothBytes) {
	struct Case {
		const char* name;
		Bytes payload;
		bool decodes;
	};
	// The "longer" row declares 8 bytes and carries 4, yet decodes: a declared length beyond the
	// data is accepted as long as the two reply bytes are present. "Length 1" is the reverse,
	// refused for its declared length although both bytes are there.
	const Case cases[] = {
	    {"length 2", {0x3F, 0x00, 0x02, 0x00, 0x05, 0x06}, true},
	    {"longer", {0x3F, 0x00, 0x08, 0x00, 0x05, 0x06, 0x07, 0x08}, true},
	    {"length 1", {0x3F, 0x00, 0x01, 0x00, 0x05, 0x06}, false},
	    {"other id", {0x3E, 0x00, 0x02, 0x00, 0x05, 0x06}, false},
	    {"id in the high byte", {0x00, 0x3F, 0x02, 0x00, 0x05, 0x06}, false},
	    {"cut short", {0x3F, 0x00, 0x02, 0x00, 0x05}, false},
	    {"empty", {}, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const auto message = TC10StatusMessage::DecodeToMessage(c.payload);
		// Compares presence with the expectation first, so a refusal that should have been a
		// message fails here, and the skip below is reached only by cases meant to be refused.
		ASSERT_EQ(message != nullptr, c.decodes);
		if (!message)
			continue;
		EXPECT_EQ(message->type, Message::Type::TC10Status);
		EXPECT_EQ(message->replyByte4, 0x05);
		EXPECT_EQ(message->replyByte5, 0x06);
	}
}

namespace {

using GPTPTime = GPTPStatus::Time;

// The reply header with body length bodyLength, then bodySize body bytes whose
// values tell their position.
Bytes GPTPReply(uint16_t bodyLength, size_t bodySize) {
	// The length goes out low byte first: 145 is 0x91 0x00. It is separate from bodySize so that a
	// test can declare more than it sends.
	Bytes payload{0x19, 0x00, static_cast<uint8_t>(bodyLength), static_cast<uint8_t>(bodyLength >> 8)};
	// The 4 makes the pattern count from the start of the payload: the byte at offset n holds 0x80
	// + n, cut to 8 bits, so offset 14 holds 0x8E. Bodies here have at most 200 bytes, so no value
	// repeats and a field read from the wrong offset shows up.
	for (size_t i = 0; i < bodySize; i++)
		payload.push_back(static_cast<uint8_t>(0x80 + 4 + i));
	return payload;
}

// Offset and size must lie within bytes, since nothing checks them, and size may be at most 8. On
// the GPTPReply pattern, offset 15 with size 2 reads 0x8F and 0x90 and gives 0x908F.
uint64_t LittleEndianAt(const Bytes& bytes, size_t offset, size_t size) {
	uint64_t value = 0;
	for (size_t i = 0; i < size; i++)
		value |= static_cast<uint64_t>(bytes[offset + i]) << (8 * i);
	return value;
}

// One row of the expectation table. The offset counts from the start of the payload, including the
// 4 header bytes, while filledFrom counts body bytes only. For the last field of a group,
// filledFrom is therefore offset + size - 4: replyQuad42 ends at payload byte 50 and needs a body
// of 46.
struct GPTPField {
	const char* name;
	size_t offset;
	size_t size;
	// The body length from which the device sends the field.
	size_t filledFrom;
	// Widens every field to 64 bits so that one comparison serves them all, whatever the member's
	// own type.
	std::function<uint64_t(const GPTPStatus&)> get;
};

// A macro because the member is needed twice, as text for the trace and as an access in the
// lambda. The cast converts by value, which would turn a double into an integer, so replyDouble95
// has its own row that compares bit patterns.
#define FIELD(member, offset, size, from)                                                                              \
	GPTPField {                                                                                                        \
#member, offset, size, from, [](const GPTPStatus& s) { return static_cast<uint64_t>(s.member); }               \
	}

// A new field needs its row here to be checked at all. Fields of one group share filledFrom, even
// those whose own bytes arrive earlier: replyByte14 ends at body byte 11 but is filled from 38.
// For replyBlock105, elements 0 and 3 are checked, 12 bytes apart, which fixes the element size at
// 4.
const std::vector<GPTPField>& GPTPFields() {
	// Built on the first call and kept, so the reference handed out stays valid for the rest of
	// the run.
	static const std::vector<GPTPField> fields = {
	    FIELD(replyByte14, 14, 1, 38),
	    FIELD(replyHalf15, 15, 2, 38),
	    FIELD(replyHalf17, 17, 2, 38),
	    FIELD(replyByte19, 19, 1, 38),
	    FIELD(replyQuad20, 20, 8, 38),
	    FIELD(replyHalf28, 28, 2, 38),
	    FIELD(replyQuad30, 30, 8, 38),
	    FIELD(replyHalf38, 38, 2, 38),
	    FIELD(replyHalf40, 40, 2, 38),
	    FIELD(replyQuad42, 42, 8, 46),
	    FIELD(replyByte50, 50, 1, 47),
	    FIELD(replyByte51, 51, 1, 48),
	    FIELD(replyQuad52, 52, 8, 56),
	    FIELD(replyByte60, 60, 1, 57),
	    FIELD(replyByte61, 61, 1, 58),
	    FIELD(replyByte62, 62, 1, 59),
	    FIELD(replyHalf73, 73, 2, 117),
	    FIELD(replyQuad75, 75, 8, 117),
	    FIELD(replyHalf83, 83, 2, 117),
	    FIELD(replyQuad85, 85, 8, 117),
	    FIELD(replyHalf93, 93, 2, 117),
	    FIELD(replyHalf103, 103, 2, 117),
	    FIELD(replyQuad121, 121, 8, 145),
	    FIELD(replyHalf129, 129, 2, 145),
	    FIELD(replyWord131, 131, 4, 145),
	    FIELD(replyQuad135, 135, 8, 145),
	    FIELD(replyHalf143, 143, 2, 145),
	    FIELD(replyHalf145, 145, 2, 145),
	    FIELD(replyHalf147, 147, 2, 145),
	    GPTPField{"replyDouble95", 95, 8, 117,
	              [](const GPTPStatus& s) { return std::bit_cast<uint64_t>(s.replyDouble95); }},
	    GPTPField{"replyBlock105[0]", 105, 4, 117, [](const GPTPStatus& s) { return uint64_t{s.replyBlock105[0]}; }},
	    GPTPField{"replyBlock105[3]", 117, 4, 117, [](const GPTPStatus& s) { return uint64_t{s.replyBlock105[3]}; }},
	    GPTPField{"replyTime4 seconds", 4, 6, 10, [](const GPTPStatus& s) { return s.replyTime4.seconds; }},
	    GPTPField{"replyTime4 nanoseconds", 10, 4, 10,
	              [](const GPTPStatus& s) { return uint64_t{s.replyTime4.nanoseconds}; }},
	    GPTPField{"replyTime63 seconds", 63, 6, 69, [](const GPTPStatus& s) { return s.replyTime63.seconds; }},
	    GPTPField{"replyTime63 nanoseconds", 69, 4, 69,
	              [](const GPTPStatus& s) { return uint64_t{s.replyTime63.nanoseconds}; }},
	};
	return fields;
}

#undef FIELD

// The value a field must hold when filled from a GPTPReply. A time's seconds
// come as the u16 of bits 32-47 followed by the u32 of bits 0-31.
uint64_t ExpectedField(const GPTPField& field, const Bytes& payload) {
	// In this table a size of 6 occurs only for the seconds of a time. At offset 4 the pattern
	// bytes 0x84 to 0x89 give the high part 0x8584 and the low part 0x89888786, so 0x858489888786
	// is expected; a plain 6-byte little-endian read would give 0x898887868584.
	if (field.size == 6)
		return LittleEndianAt(payload, field.offset, 2) << 32 | LittleEndianAt(payload, field.offset + 2, 4);
	return LittleEndianAt(payload, field.offset, field.size);
}

// filledUpTo is the number of body bytes that count, the smaller of what the header declares and
// what the payload carries. The caller works it out, since the two differ in one of the tests.
void ExpectGPTPFields(const GPTPStatus& status, const Bytes& payload, size_t filledUpTo) {
	for (const auto& field : GPTPFields()) {
		SCOPED_TRACE(field.name);
		// The condition also protects the read: ExpectedField may look into the payload only where
		// the group has arrived whole. A partly received group must be 0 throughout, so at length
		// 37 replyByte14 is expected to be 0 although its byte is there.
		if (field.filledFrom <= filledUpTo)
			EXPECT_EQ(field.get(status), ExpectedField(field, payload));
		else
			EXPECT_EQ(field.get(status), 0u);
	}
}

} // namespace

// Declared length and actual body size agree in this test, so the length alone decides. At 46, for
// example, replyQuad42 joins the fields already filled at 38, while replyByte50 stays 0 until 47.
TEST(GPTPStatus, LengthChoosesTheGroups) {
	// Each group's threshold and the length just below it, plus the lengths
	// beyond the full reply, which read as the full reply.
	const size_t lengths[] = {0, 9, 10, 37, 38, 45, 46, 47, 48, 55, 56, 57, 58, 59, 68, 69, 116, 117, 144, 145, 200};
	for (const size_t length : lengths) {
		SCOPED_TRACE(length);
		const Bytes payload = GPTPReply(static_cast<uint16_t>(length), length);
		const auto status = GPTPStatus::DecodeToMessage(payload, nullptr);
		ASSERT_NE(status, nullptr);
		EXPECT_EQ(status->type, Message::Type::GPTPStatus);
		ExpectGPTPFields(*status, payload, length);
		// 145 is the length of the complete body, so 144 still counts as short, while 145 and 200
		// do not.
		EXPECT_EQ(status->shortReply, length < 145);
	}
}

TEST(GPTPStatus, ReplyShorterThanItsLengthIsReadAsFarAsItGoes) {
	// Claims a full reply but carries only 100 body bytes: the groups up to
	// length 69 are there, the rest stay 0 and the reply counts as short.
	const Bytes payload = GPTPReply(145, 100);
	const auto status = GPTPStatus::DecodeToMessage(payload, nullptr);
	ASSERT_NE(status, nullptr);
	// Passes the 100 bytes carried, not the 145 declared. The group that needs 117 must stay 0
	// although part of its bytes arrived.
	ExpectGPTPFields(*status, payload, 100);
	EXPECT_TRUE(status->shortReply);

	// Neither payload holds a whole 4-byte header; the second breaks off in the middle of the
	// length. Both must still give a message with nothing filled in.
	for (const Bytes& header : {Bytes{}, Bytes{0x19, 0x00, 0x91}}) {
		SCOPED_TRACE(header.size());
		const auto empty = GPTPStatus::DecodeToMessage(header, nullptr);
		ASSERT_NE(empty, nullptr);
		EXPECT_EQ(empty->replyTime4.seconds, 0u);
		EXPECT_TRUE(empty->shortReply);
	}
}

// Checks known values instead of the pattern, so the order of a time's parts and the bit layout of
// the double do not rest on the helpers above.
TEST(GPTPStatus, TimeAndDoubleValues) {
	Bytes payload = GPTPReply(145, 145);
	// The first two bytes are the high part of the seconds, 0x1234, and the next four the low
	// part, 0x12345678. The last four are 0x3B9ACA00, which is 1000000000 nanoseconds: a full
	// second, which the decoder must pass on as it is without carrying it into the seconds.
	const Bytes time{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x00, 0xCA, 0x9A, 0x3B};
	std::copy(time.begin(), time.end(), payload.begin() + 4);
	// Writing the bits out with shifts gives little-endian bytes on a host of either byte order.
	// 1.5 is 0x3FF8000000000000, so only the last two bytes are nonzero, and it is represented
	// exactly, which allows the comparison with EXPECT_EQ.
	const uint64_t bits = std::bit_cast<uint64_t>(1.5);
	for (size_t i = 0; i < 8; i++)
		payload[95 + i] = static_cast<uint8_t>(bits >> (8 * i));
	const auto status = GPTPStatus::DecodeToMessage(payload, nullptr);
	ASSERT_NE(status, nullptr);
	EXPECT_EQ(status->replyTime4.seconds, 0x123412345678u);
	EXPECT_EQ(status->replyTime4.nanoseconds, 1000000000u);
	EXPECT_EQ(status->replyDouble95, 1.5);
}

// In a record, byte 0 is the link state, byte 1 a speed code, byte 2 a flag, bytes 3 and 4 the
// network id with the low byte first, and byte 5 a mode code. The speed and mode codes are
// translated, not cast, to the enums.
TEST(EthernetStatusMessage, DecodesLinkState) {
	struct Case {
		const char* name;
		Bytes record;
		NetID netid;
		Network::Type networkType;
		bool linkUp;
		EthernetStatusMessage::LinkSpeed speed;
		bool replyFlag2;
		EthernetStatusMessage::LinkMode mode;
	};
	using Speed = EthernetStatusMessage::LinkSpeed;
	using Mode = EthernetStatusMessage::LinkMode;
	// Between them the rows use speed codes 0 to 6, which become Speed 1, 2, 3, 0, 4, 5 and 6.
	// Mode codes depend on the network type: 0 gives Mode(0) on automotive Ethernet but Mode(4) on
	// plain Ethernet, where code 3 gives Mode(0). Code 0xFF gives Mode(3) on both. A link byte of
	// 2 also counts as up, and a seventh byte is ignored.
	const Case cases[] = {
	    {"AE_01 mode 2",
	     {0x01, 0x00, 0x01, 0x11, 0x00, 0x02},
	     NetID::AE_01,
	     Network::Type::AutomotiveEthernet,
	     true,
	     Speed(1),
	     true,
	     Mode(2)},
	    {"ETHERNET_01 mode 0",
	     {0x01, 0x00, 0x01, 0x5D, 0x00, 0x00},
	     NetID::ETHERNET_01,
	     Network::Type::Ethernet,
	     true,
	     Speed(1),
	     true,
	     Mode(4)},
	    {"AE_01 mode 0",
	     {0x00, 0x03, 0x00, 0x11, 0x00, 0x00},
	     NetID::AE_01,
	     Network::Type::AutomotiveEthernet,
	     false,
	     Speed(0),
	     false,
	     Mode(0)},
	    {"AE_16 mode 1",
	     {0x00, 0x06, 0x00, 0x2C, 0x02, 0x01},
	     NetID::AE_16,
	     Network::Type::AutomotiveEthernet,
	     false,
	     Speed(6),
	     false,
	     Mode(1)},
	    {"AE_13 no mode",
	     {0x00, 0x04, 0x00, 0x29, 0x02, 0xFF},
	     NetID::AE_13,
	     Network::Type::AutomotiveEthernet,
	     false,
	     Speed(4),
	     false,
	     Mode(3)},
	    {"ETHERNET_03 mode 3",
	     {0x02, 0x02, 0x00, 0x0C, 0x02, 0x03},
	     NetID::ETHERNET_03,
	     Network::Type::Ethernet,
	     true,
	     Speed(3),
	     false,
	     Mode(0)},
	    {"ETHERNET_DAQ mode 1",
	     {0x00, 0x05, 0x00, 0x45, 0x00, 0x01},
	     NetID::ETHERNET_DAQ,
	     Network::Type::Ethernet,
	     false,
	     Speed(5),
	     false,
	     Mode(1)},
	    {"ETHERNET_TX_WRAP mode 2",
	     {0x00, 0x01, 0x00, 0x09, 0x02, 0x02, 0x77},
	     NetID::ETHERNET_TX_WRAP,
	     Network::Type::Ethernet,
	     false,
	     Speed(2),
	     false,
	     Mode(2)},
	    {"ETHERNET_02 no mode",
	     {0x00, 0x00, 0x00, 0x08, 0x02, 0xFF},
	     NetID::ETHERNET_02,
	     Network::Type::Ethernet,
	     false,
	     Speed(1),
	     false,
	     Mode(3)},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const auto message = EthernetStatusMessage::DecodeToMessage(c.record);
		ASSERT_NE(message, nullptr);
		EXPECT_EQ(message->type, Message::Type::EthernetStatus);
		EXPECT_EQ(message->network.getNetID(), c.netid);
		EXPECT_EQ(message->network.getType(), c.networkType);
		EXPECT_EQ(message->linkUp, c.linkUp);
		EXPECT_EQ(message->speed, c.speed);
		EXPECT_EQ(message->replyFlag2, c.replyFlag2);
		EXPECT_EQ(message->mode, c.mode);
	}
}

// An unknown code or an unsuitable network must refuse the whole record, not give a message with a
// default in that field.
TEST(EthernetStatusMessage, RefusesRecordsItCannotRead) {
	struct Case {
		const char* name;
		Bytes record;
	};
	// Apart from the empty one, the rows are valid records with one fault each, so a refusal can
	// be traced to it. Mode code 3 is refused here for automotive Ethernet although plain Ethernet
	// accepts it, so the network type has to be known before the mode is judged.
	const Case cases[] = {
	    {"AE mode 3", {0x01, 0x00, 0x01, 0x11, 0x00, 0x03}},
	    {"AE mode 4", {0x01, 0x00, 0x01, 0x11, 0x00, 0x04}},
	    {"Ethernet mode 4", {0x01, 0x00, 0x01, 0x5D, 0x00, 0x04}},
	    {"CAN network", {0x01, 0x00, 0x01, 0x01, 0x00, 0x02}},
	    {"internal network", {0x01, 0x00, 0x01, 0xF0, 0x00, 0x02}},
	    {"speed 7", {0x01, 0x07, 0x01, 0x11, 0x00, 0x02}},
	    {"five bytes", {0x01, 0x00, 0x01, 0x11, 0x00}},
	    {"empty", {}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(EthernetStatusMessage::DecodeToMessage(c.record), nullptr);
	}
}

namespace {

// The length is written as a single byte, which is a correct varint only up to 127; a longer part
// would need a multi-byte prefix. An empty part still leaves its 0 byte.
void AppendDelimited(Bytes& out, const std::string& part) {
	out.push_back(static_cast<uint8_t>(part.size()));
	out.insert(out.end(), part.begin(), part.end());
}

// Gives header length, header, body length, body. RefusesMalformedReplies computes its offsets
// from this layout, so a change here has to be followed there.
Bytes ClientIdReply(const commands::generic::v1::ClientId& body) {
	common::v1::ProtoHeader header;
	header.set_proto_id(common::v1::PROTO_ID_GET_CLIENT_ID);
	header.set_version(1);
	Bytes reply;
	AppendDelimited(reply, header.SerializeAsString());
	AppendDelimited(reply, body.SerializeAsString());
	return reply;
}

} // namespace

TEST(ClientIdMessage, CarriesTheIdWhenPresent) {
	commands::generic::v1::ClientId body;
	body.set_client_id(0xDEADBEEF);
	const auto message = ClientIdMessage::DecodeToMessage(ClientIdReply(body));
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->type, Message::Type::ClientId);
	EXPECT_EQ(message->clientId, std::optional<uint32_t>(0xDEADBEEF));

	// An id of 0 that was set must stay distinct from an id that was not sent, so the decoder has
	// to go by the field's presence and not by its value.
	body.set_client_id(0);
	const auto zero = ClientIdMessage::DecodeToMessage(ClientIdReply(body));
	ASSERT_NE(zero, nullptr);
	EXPECT_EQ(zero->clientId, std::optional<uint32_t>(0));

	// A default body serializes to no bytes, so the reply ends with a body length of 0. That is a
	// valid reply without an id, not a malformed one.
	const auto none = ClientIdMessage::DecodeToMessage(ClientIdReply({}));
	ASSERT_NE(none, nullptr);
	EXPECT_FALSE(none->clientId.has_value());
}

TEST(ClientIdMessage, RefusesMalformedReplies) {
	commands::generic::v1::ClientId body;
	body.set_client_id(7);
	const Bytes good = ClientIdReply(body);
	// The header's length byte sits at offset 0, so the header starts at 1, the body's length byte
	// is at headerSize + 1 and the body starts at headerSize + 2.
	const size_t headerSize = good[0];

	Bytes badHeader = good;
	badHeader[1] = 0xFF; // a field tag with an invalid wire type
	Bytes badBody = good;
	// Hits the first body byte, which is a tag, while both lengths stay correct, so only parsing
	// the body can fail.
	badBody[headerSize + 2] = 0xFF;
	Bytes bodyPastEnd = good;
	// The body now claims one byte more than is left. cutBody makes the same mismatch from the
	// other side, by dropping the last byte and keeping the length.
	bodyPastEnd[headerSize + 1] += 1;
	// Claims a header of 5 bytes when only 2 follow.
	const Bytes headerPastEnd{0x05, 0x08, 0x04};
	// The extra 1 keeps the header's own length byte, so the copy ends exactly where the body
	// length should begin.
	const Bytes headerOnly(good.begin(), good.begin() + 1 + static_cast<ptrdiff_t>(headerSize));
	const Bytes cutBody(good.begin(), good.end() - 1);
	// An eleven-byte varint cannot be a length.
	Bytes overlongVarint(10, 0x80);
	overlongVarint.push_back(0x00);

	struct Case {
		const char* name;
		Bytes reply;
	};
	// The last row is a single byte with its continuation bit set and nothing after it, so the
	// length itself is incomplete.
	const Case cases[] = {
	    {"empty", {}},
	    {"header does not parse", badHeader},
	    {"body does not parse", badBody},
	    {"header length past the end", headerPastEnd},
	    {"body length past the end", bodyPastEnd},
	    {"no body length", headerOnly},
	    {"body cut short", cutBody},
	    {"overlong varint", overlongVarint},
	    {"varint cut short", {0x80}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(ClientIdMessage::DecodeToMessage(c.reply), nullptr);
	}
}

// One byte less and one byte more are both refused: unlike the decoders that ignore trailing
// bytes, this one wants the exact size.
TEST(ScriptStatus, NeedsExactly66Bytes) {
	EXPECT_EQ(ScriptStatus::DecodeToMessage(Bytes(65, 0)), nullptr);
	EXPECT_EQ(ScriptStatus::DecodeToMessage(Bytes(67, 0)), nullptr);
	EXPECT_EQ(ScriptStatus::DecodeToMessage(Bytes{}), nullptr);
}

TEST(ScriptStatus, FieldsFromTheirBytes) {
	Bytes payload(66);
	// Byte n holds 0x40 + n, so an expected value shows where it was read: 0x47464544 is bytes 4
	// to 7, low byte first, and 0x6F6E is bytes 46 and 47.
	for (size_t i = 0; i < payload.size(); i++)
		payload[i] = static_cast<uint8_t>(0x40 + i);
	// The 64-bit value is two little-endian words with the high one first: 1 then 2 gives
	// 0x0000000100000002. Reading all eight bytes as one little-endian number would give
	// 0x0000000200000001.
	const Bytes quad{0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
	std::copy(quad.begin(), quad.end(), payload.begin() + 32);
	// A single bit is set in each byte: bit 2 of byte 0 for scrivoRunning and bit 7 of byte 1 for
	// replyFlag1. Below, the same bytes are inverted, so a test for a nonzero byte would fail.
	payload[0] = 0b0000'0100;
	payload[1] = 0b1000'0000;
	const auto message = ScriptStatus::DecodeToMessage(payload);
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->type, Message::Type::ScriptStatus);
	EXPECT_TRUE(message->scrivoRunning);
	EXPECT_TRUE(message->replyFlag1);
	EXPECT_EQ(message->replyWord4, 0x47464544u);
	EXPECT_EQ(message->replyWord8, 0x4B4A4948u);
	EXPECT_EQ(message->replyWord12, 0x4F4E4D4Cu);
	EXPECT_EQ(message->replyWord16, 0x53525150u);
	EXPECT_EQ(message->replyWord20, 0x57565554u);
	EXPECT_EQ(message->lastSector, 0x5B5A5958u);
	EXPECT_EQ(message->replyWord28, 0x5F5E5D5Cu);
	EXPECT_EQ(message->replyQuad32, 0x0000000100000002u);
	EXPECT_EQ(message->replyHalf44, 0x6D6C);
	EXPECT_EQ(message->scrivoVersion, 0x6F6E);
	EXPECT_EQ(message->replyHalf48, 0x7170);
	EXPECT_EQ(message->replyByte58, 0x7A);
	EXPECT_EQ(message->replyByte59, 0x7B);
	EXPECT_EQ(message->replyHalf62, 0x7F7E);

	// The other bits of bytes 0 and 1 do not stand for the two flags.
	payload[0] = 0b1111'1011;
	payload[1] = 0b0111'1111;
	const auto cleared = ScriptStatus::DecodeToMessage(payload);
	ASSERT_NE(cleared, nullptr);
	EXPECT_FALSE(cleared->scrivoRunning);
	EXPECT_FALSE(cleared->replyFlag1);
}

// The packet needs 16 bytes: 4 leading ones, the 64-bit size at offset 4 and a 32-bit word at
// offset 12, both low byte first. One byte less is refused.
TEST(GenericBinaryStatusPacket, DecodesSizeAndWord) {
	EXPECT_EQ(GenericBinaryStatusPacket::DecodeToMessage(Bytes(15, 0)), nullptr);
	Bytes payload{0x30, 0x00, 0x0C, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xDD, 0xCC, 0xBB, 0xAA};
	const auto message = GenericBinaryStatusPacket::DecodeToMessage(payload);
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->type, Message::Type::GenericBinaryStatus);
	EXPECT_EQ(message->binarySize, 0x0102030405060708u);
	EXPECT_EQ(message->replyWord12, 0xAABBCCDDu);
}

// The arguments are 16 bytes, all zero except for the 16-bit number at offset 12, low byte first.
// 0x1234 shows the byte order, which 3 alone would leave half tested.
TEST(GenericBinaryStatusPacket, ArgumentsNameTheFile) {
	EXPECT_EQ(GenericBinaryStatusPacket::EncodeArguments(3),
	          (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x00, 0, 0}));
	EXPECT_EQ(GenericBinaryStatusPacket::EncodeArguments(0x1234),
	          (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0, 0}));
}
