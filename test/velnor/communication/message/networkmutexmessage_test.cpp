/*
 * Checks the network mutex codec byte for byte in both directions. Requests are encoded and
 * compared with protobuf bytes written by hand, while replies put together with the same helpers
 * are decoded and compared field by field. A payload is a length-prefixed header followed by a
 * length-prefixed body, so the last test cuts or corrupts these parts and expects no message.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/networkmutexmessage.h"

#include <gtest/gtest.h>
#include <string>

namespace velnor {
namespace {

using testing::Bytes;
using testing::Concat;
using NetID = Network::NetID;

// [8][ProtoHeader{proto id 3, version 1, api command, auth 1}]
Bytes Header(uint8_t apiCommand) {
	return {0x08, 0x08, 0x03, 0x10, 0x01, 0x18, apiCommand, 0x20, 0x01};
}

// The body length goes in as a single byte, which equals its protobuf varint only below 128; the
// longest body here has 18 bytes.
Bytes WithBody(Bytes header, const Bytes& body) {
	header.push_back(uint8_t(body.size()));
	header.insert(header.end(), body.begin(), body.end());
	return header;
}

// Only the status request below carries Get; the lock and unlock requests carry Put.
constexpr uint8_t Get = 0x01;
constexpr uint8_t Put = 0x02;

TEST(NetworkMutexMessage, RequestPayloads) {
	struct Case {
		std::string name;
		Bytes payload;
		Bytes expected;
	};
	// A tag byte is the field number times eight plus the wire type: 0x0A is field 1, a packed id
	// list, and 0x20 is field 4, a varint. 300 becomes 0xAC 0x02, its low seven bits with the
	// continuation bit and then 2, and 0xFFFFFFFF takes five bytes. Shared still writes its value
	// 0, as 0x28 0x00.
	const std::vector<Case> cases = {
	    {"status", NetworkMutexMessage::EncodeArgumentsForStatus(NetID::DWCAN_01, {}),
	     WithBody(Header(Get), {0x0A, 0x01, 0x01})},
	    {"unlock all", NetworkMutexMessage::EncodeArgumentsForUnlockAll(7, {}),
	     WithBody(Header(Put), {0x10, 0x07, 0x30, 0x01, 0x38, 0x01})},
	    {"unlock, ids ascending",
	     NetworkMutexMessage::EncodeArgumentsForUnlock(7, {NetID::DWCAN_02, NetID::DWCAN_01}, {}),
	     WithBody(Header(Put), {0x0A, 0x02, 0x01, 0x2A, 0x10, 0x07, 0x38, 0x01})},
	    {"lock",
	     NetworkMutexMessage::EncodeArgumentsForLock(7, NetworkMutexType::TxExclusive, 5, 300,
	                                                 {NetID::DWCAN_08, NetID::DWCAN_01}, {}),
	     WithBody(Header(Put), {0x0A, 0x02, 0x01, 0x02, 0x10, 0x07, 0x18, 0x05, 0x20, 0xAC, 0x02, 0x28, 0x01})},
	    {"lock all, shared",
	     NetworkMutexMessage::EncodeArgumentsForLockAll(7, NetworkMutexType::Shared, 0xFFFFFFFF, 0xFFFFFFFF, {}),
	     WithBody(Header(Put), {0x10, 0x07, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F,
	                            0x28, 0x00, 0x30, 0x01})},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.payload, c.expected);
	}
}

TEST(NetworkMutexMessage, Replies) {
	struct Case {
		std::string name;
		Bytes reply;
		std::set<NetID> networks;
		// A field left at nullopt must be absent after decoding, which is not the same as an event
		// present with value 0.
		std::optional<uint32_t> clientId = std::nullopt;
		std::optional<uint8_t> event = std::nullopt;
		std::optional<NetworkMutexType> type = std::nullopt;
	};
	// A 200-byte header: proto id, then an unknown field of 195 bytes.
	Bytes longHeader = Concat({{0xC8, 0x01, 0x08, 0x03, 0x7A, 0xC3, 0x01}, Bytes(195, 0x55)});
	const std::vector<Case> cases = {
	    {"repeated ids collapse",
	     WithBody(Header(Put), {0x0A, 0x03, 0x02, 0x01, 0x02}),
	     {NetID::DWCAN_08, NetID::DWCAN_01}},
	    {"acquired, no client", WithBody(Header(Put), {0x40, 0x04}), {}, std::nullopt, 4},
	    {"global alone", WithBody(Header(Put), {0x30, 0x01}), {}},
	    {"client, type and event",
	     WithBody(Header(Put), {0x0A, 0x01, 0x10, 0x10, 0x09, 0x28, 0x03, 0x40, 0x00}),
	     {NetID::LIN_01},
	     9,
	     0,
	     NetworkMutexType::FullyExclusive},
	    {"a header length in two bytes", WithBody(longHeader, {0x10, 0x02}), {}, 2},
	    // 0x10001 would be NetID 1 if cut to 16 bits.
	    {"ids above 16 bits are left out",
	     WithBody(Header(Put), {0x0A, 0x04, 0x81, 0x80, 0x04, 0x10}),
	     {NetID::LIN_01}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const auto message = NetworkMutexMessage::DecodeToMessage(c.reply);
		ASSERT_TRUE(message);
		EXPECT_EQ(message->type, Message::Type::NetworkMutex);
		EXPECT_EQ(message->networks, c.networks);
		EXPECT_EQ(message->clientId, c.clientId);
		EXPECT_EQ(message->event, c.event);
		EXPECT_EQ(message->mutexType, c.type);
	}
}

TEST(NetworkMutexMessage, BrokenRepliesGiveNoMessage) {
	// Dropping the last byte leaves a body length of 2 with one byte behind it. In the last case
	// the length fits, but 0x10 is a tag without its value.
	const Bytes whole = WithBody(Header(Put), {0x10, 0x07});
	const std::vector<std::pair<std::string, Bytes>> cases = {
	    {"body shorter than its length", Bytes(whole.begin(), whole.end() - 1)},
	    {"no body length", Header(Put)},
	    {"header length past the end", {0x20, 0x08, 0x03}},
	    {"empty", {}},
	    {"body that does not parse", WithBody(Header(Put), {0x10})},
	};
	for (const auto& [name, reply] : cases) {
		SCOPED_TRACE(name);
		EXPECT_FALSE(NetworkMutexMessage::DecodeToMessage(reply));
	}
}

} // namespace
} // namespace velnor
