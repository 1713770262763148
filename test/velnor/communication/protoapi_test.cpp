/*
 * Pins down the bytes protoapi exchanges with the device: a varint length, a protobuf header, then
 * a second length and the message body. Packing is compared with literal bytes, parsing is fed
 * literal replies, and the bounded varint reader is tested on its own. Requests and replies differ
 * in one point: a request drops the length of an empty body, while a reply must carry it even when
 * it is zero. Malformed and cut-off replies have to be refused.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/varint.h"
#include "velnor/communication/protoapi.h"

#include <cstdint>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <vector>

namespace velnor {
namespace {

using commands::generic::v1::ClientId;
using commands::network::v1::NetworkMutex;
using testing::Bytes;
using testing::Concat;

// The first byte counts the eight header bytes after it, so the array is nine long. The rest are
// pairs of field tag and value: 0x08 0x03 is the proto id, and 0x18 0x02 is Put, where Get has
// 0x01.
const Bytes mutexPutHeader{0x08, 0x08, 0x03, 0x10, 0x01, 0x18, 0x02, 0x20, 0x01};

TEST(ProtoApiPayload, PacksHeaderThenLengthPrefixedMessage) {
	ClientId emptyClientId;
	EXPECT_EQ(protoapi::getPayload(protoapi::Command::Get, emptyClientId),
	          (Bytes{0x08, 0x08, 0x04, 0x10, 0x01, 0x18, 0x01, 0x20, 0x01}));

	ClientId clientId;
	clientId.set_client_id(5);
	EXPECT_EQ(protoapi::getPayload(protoapi::Command::Put, clientId),
	          (Bytes{0x08, 0x08, 0x04, 0x10, 0x01, 0x18, 0x02, 0x20, 0x01, 0x02, 0x08, 0x05}));

	// The six body bytes are three pairs: 0x10 carries client id 7, 0x30 and 0x38 carry the two
	// flags.
	NetworkMutex unlockAll;
	unlockAll.set_client_id(7);
	unlockAll.set_global(true);
	unlockAll.set_release(true);
	EXPECT_EQ(protoapi::getPayload(protoapi::Command::Put, unlockAll),
	          Concat({mutexPutHeader, {0x06, 0x10, 0x07, 0x30, 0x01, 0x38, 0x01}}));

	// No zero length after the header for an empty message.
	EXPECT_EQ(protoapi::getPayload(protoapi::Command::Put, NetworkMutex{}), mutexPutHeader);
}

TEST(ProtoApiPayload, WritesTwoByteLengthForLargeMessages) {
	// Tag, two-byte packed length and 197 one-byte ids: 200 bytes.
	NetworkMutex mutex;
	for (int i = 0; i < 197; i++)
		mutex.add_network_ids(commands::network::v1::DWCAN_01);
	ASSERT_EQ(mutex.ByteSizeLong(), 200u);

	// 200 needs more than seven bits: the low seven are 72, which with the continuation bit gives
	// 0xC8, and the rest is 1. Index 11 is then the message's own first tag.
	const Bytes payload = protoapi::getPayload(protoapi::Command::Put, mutex);
	ASSERT_EQ(payload.size(), mutexPutHeader.size() + 2 + 200);
	EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 9), mutexPutHeader);
	EXPECT_EQ(payload[9], 0xC8);
	EXPECT_EQ(payload[10], 0x01);
	EXPECT_EQ(payload[11], 0x0A);
}

struct VarintCase {
	const char* name;
	Bytes bytes;
	std::optional<uint64_t> value;
	// Offset expected after a read that starts at 0; a failed read must leave it there.
	size_t length;
};

TEST(ProtoApiVarint, ReadsBoundedVarints) {
	// For 300, 0xAC contributes 44 and 0x02 contributes 2 * 128. A tenth byte has room for bit 63
	// alone, so 0x01 is accepted there and 0x02 is refused.
	const VarintCase cases[] = {
	    {"zero", {0x00}, 0, 1},
	    {"one byte", {0x7F, 0xAA}, 127, 1},
	    {"200", {0xC8, 0x01}, 200, 2},
	    {"300", {0xAC, 0x02}, 300, 2},
	    {"largest",
	     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
	     std::numeric_limits<uint64_t>::max(),
	     10},
	    {"padded zero", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, 10},
	    {"empty", {}, std::nullopt, 0},
	    {"runs past the end", {0x80}, std::nullopt, 0},
	    {"runs past the end after two", {0xFF, 0xFF}, std::nullopt, 0},
	    {"bits past 63", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}, std::nullopt, 0},
	    {"eleven bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, std::nullopt, 0},
	};
	for (const auto& c : cases) {
		size_t offset = 0;
		EXPECT_EQ(Varint::Read(c.bytes, offset), c.value) << c.name;
		EXPECT_EQ(offset, c.length) << c.name;
	}

	// The first read ends at offset 3, the end of the data, so the next one finds nothing. An
	// offset already past the end is refused without being moved.
	const Bytes bytes{0x01, 0xAC, 0x02};
	size_t offset = 1;
	EXPECT_EQ(Varint::Read(bytes, offset), 300u);
	EXPECT_EQ(offset, 3u);
	EXPECT_EQ(Varint::Read(bytes, offset), std::nullopt);
	offset = 7;
	EXPECT_EQ(Varint::Read(bytes, offset), std::nullopt);
	EXPECT_EQ(offset, 7u);
}

// Replies as the device sends them, from the extended reply's byte 4 on.
const Bytes clientIdReply{0x04, 0x08, 0x04, 0x10, 0x01, 0x02, 0x08, 0x2A};
const Bytes emptyClientIdReply{0x04, 0x08, 0x04, 0x10, 0x01, 0x00};
const Bytes mutexReply = Concat({mutexPutHeader, {0x04, 0x0A, 0x02, 0x02, 0x01}});

// A 200-byte header: the proto id, then an unknown length-delimited field.
Bytes longHeaderReply() {
	// 0xC3 0x01 is 67 + 128 = 195, and with the five bytes written here that makes 200. A header
	// this long forces a two-byte length in front of it.
	Bytes header{0x08, 0x03, 0x7A, 0xC3, 0x01};
	header.resize(200, 0x55);
	return Concat({{0xC8, 0x01}, header, {0x02, 0x28, 0x01}});
}

TEST(ProtoApiReply, ParsesHeaderAndBody) {
	common::v1::ProtoHeader header;
	ClientId clientId;
	ASSERT_TRUE(protoapi::parseReply(clientIdReply, header, clientId));
	EXPECT_EQ(header.proto_id(), common::v1::PROTO_ID_GET_CLIENT_ID);
	ASSERT_TRUE(clientId.has_client_id());
	EXPECT_EQ(clientId.client_id(), 42u);

	ClientId empty;
	ASSERT_TRUE(protoapi::parseReply(emptyClientIdReply, header, empty));
	EXPECT_FALSE(empty.has_client_id());

	NetworkMutex mutex;
	ASSERT_TRUE(protoapi::parseReply(mutexReply, header, mutex));
	EXPECT_EQ(header.proto_id(), common::v1::PROTO_ID_NETWORK_MUTEX);
	EXPECT_EQ(header.api_command(), common::v1::PROTO_API_CMD_PUT);
	EXPECT_THAT(mutex.network_ids(), ::testing::ElementsAre(2, 1));

	NetworkMutex typed;
	ASSERT_TRUE(protoapi::parseReply(longHeaderReply(), header, typed));
	EXPECT_EQ(header.proto_id(), common::v1::PROTO_ID_NETWORK_MUTEX);
	EXPECT_EQ(typed.type(), commands::network::v1::TxExclusive);

	const auto onlyHeader = protoapi::parseHeader(mutexReply);
	ASSERT_TRUE(onlyHeader);
	EXPECT_EQ(onlyHeader->proto_id(), common::v1::PROTO_ID_NETWORK_MUTEX);
}

TEST(ProtoApiReply, RefusesMalformedReplies) {
	// The lengths near 2^64 guard against wrap-around: in the body case, 13 bytes read plus 2^64 -
	// 1 wraps to 12, which lies inside the 15-byte input.
	const struct {
		const char* name;
		Bytes bytes;
	} cases[] = {
	    {"empty", {}},
	    {"header length past the end", {0x05, 0x08, 0x04}},
	    {"body length past the end", {0x02, 0x08, 0x04, 0x03, 0x08, 0x2A}},
	    {"body length near 2^64",
	     {0x02, 0x08, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x08, 0x2A}},
	    {"header length near 2^64", {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x08}},
	    {"header does not parse", {0x02, 0x08, 0x80, 0x02, 0x08, 0x2A}},
	    {"body does not parse", {0x02, 0x08, 0x04, 0x02, 0x08, 0xFF}},
	    // What a request with an empty message looks like: a reply always
	    // carries its body's length.
	    {"no body length", {0x02, 0x08, 0x04}},
	};
	for (const auto& c : cases) {
		common::v1::ProtoHeader header;
		ClientId clientId;
		EXPECT_FALSE(protoapi::parseReply(c.bytes, header, clientId)) << c.name;
	}
	EXPECT_FALSE(protoapi::parseHeader(Bytes{0x02, 0x08, 0x80}));
}

TEST(ProtoApiReply, RefusesEveryTruncation) {
	for (const Bytes& reply : {clientIdReply, emptyClientIdReply, mutexReply, longHeaderReply()}) {
		// Only the long reply has the top bit set in its first byte; its header ends at 2 + 200.
		// For mutexReply the end is 1 + 8 = 9.
		const size_t headerEnd = reply[0] < 0x80 ? 1 + reply[0] : 2 + 200;
		for (size_t length = 0; length < reply.size(); length++) {
			// A copy of exactly this length, so that reading on is caught.
			const Bytes prefix(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(length));
			common::v1::ProtoHeader header;
			NetworkMutex body;
			EXPECT_FALSE(protoapi::parseReply(prefix, header, body)) << length << " of " << reply.size();
			// parseHeader must succeed as soon as the header is complete, although parseReply
			// still fails for want of a whole body.
			EXPECT_EQ(protoapi::parseHeader(prefix).has_value(), length >= headerEnd) << length;
		}
	}
}

} // namespace
} // namespace velnor
