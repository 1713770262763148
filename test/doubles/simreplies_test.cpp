/*
 * Compares the reply builders, the serial text parser, the settings checksum and the small
 * protobuf codec with byte vectors and numbers written out by hand, so a change in byte order,
 * field position or length prefix shows up here. The tests share no state and call the functions
 * directly, without creating a device. Cut-off protobuf input must give an empty result.
 */
#include "test/doubles/simreplies.h"
#include "test/doubles/simulateddevice.h"

#include <gtest/gtest.h>

namespace velnor::sim {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(SerialNumberFromText, ReadsBothTextForms) {
	// SD0001 is base 36: 28*36^5 + 13*36^4 + 1 = 1714887937. 12ABCD starts with two digits, so it
	// is read as decimal up to the A and gives 12. 9999999999 does not fit in 32 bits and gives 0.
	const std::vector<std::pair<std::string, uint32_t>> cases = {
	    {"0A0000", 16796160}, {"SD0001", 1714887937},
	    {"79999", 79999},     {"100000", 100000},
	    {"12ABCD", 12},       {"7", 7},
	    {"ABC", 0},           {"", 0},
	    {"9999999999", 0},
	};
	for (const auto& [text, number] : cases)
		EXPECT_EQ(serialNumberFromText(text), number) << text;
	EXPECT_EQ(serialNumberFromText("a0b1c2"), serialNumberFromText("A0B1C2"));
}

TEST(Replies, VersionAndIdentityLayouts) {
	EXPECT_EQ(mainVersionReply({2, 5}), (Bytes{0xA3, 0x02, 0x05}));
	EXPECT_EQ(secondaryVersionsReply({AppVersion{3, 4}, std::nullopt}),
	          (Bytes{0xA9, 0x01, 0x03, 0x04, 0x00, 0x00, 0x00}));
	EXPECT_EQ(secondaryVersionsReply({}), Bytes{0xA9});

	const Bytes serial = serialNumberReply(0x66371D01, std::nullopt, std::nullopt);
	EXPECT_EQ(serial, (Bytes{0xA1, 0x01, 0x1D, 0x37, 0x66, 0x00, 0x00, 0x00, 0x00}));
	const std::array<uint8_t, 6> mac = {1, 2, 3, 4, 5, 6};
	EXPECT_EQ(serialNumberReply(1, mac, std::nullopt).size(), 15u);
	const Bytes withBoard = serialNumberReply(1, std::nullopt, std::array<uint8_t, 16>{});
	EXPECT_EQ(withBoard.size(), 31u) << "a board serial needs the MAC bytes in front of it";

	HardwareInfoFields info;
	info.replyWord2 = 0x04030201;
	info.revisionMajor = 5;
	info.revisionMinor = 2;
	EXPECT_EQ(hardwareInfoReply(info), (Bytes{0xB7, 0x00, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x05, 0x02}));

	// No command byte leads this reply: connected comes first, so 0x0100 gives 00 01, and 1000
	// (0x3E8) ends it as E8 03 00 00.
	LogicalDiskInfoFields disk{0x0100, 512, 0, 1000};
	EXPECT_EQ(logicalDiskInfoReply(disk),
	          (Bytes{0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00}));
}

TEST(Replies, ExtendedLayouts) {
	// The length 6 covers the u16 command and the 32-bit code; -4 is sent in two's complement.
	EXPECT_EQ(genericReturnReply(0x41, -4), (Bytes{0x00, 0x00, 0x06, 0x00, 0x41, 0x00, 0xFC, 0xFF, 0xFF, 0xFF}));

	ComponentVersionEntry entry;
	entry.identifier = 0x11;
	entry.version = 0x01020304;
	const Bytes two = componentVersionsReply({entry, entry});
	ASSERT_EQ(two.size(), 38u); // id, length, count and two 16-byte entries
	// The length 0x22 is 34: the u16 count plus two 16-byte entries, without the id and the length
	// field themselves.
	EXPECT_EQ(Bytes(two.begin(), two.begin() + 6), (Bytes{0x1A, 0x00, 0x22, 0x00, 0x02, 0x00}));
	EXPECT_EQ(Bytes(two.begin() + 6, two.begin() + 22),
	          (Bytes{0x01, 0, 0, 0, 0x11, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0}));
}

TEST(Replies, SettingsImageAndChecksum) {
	const Bytes image = makeSettingsImage({0xAB, 0xCD});
	EXPECT_EQ(image, (Bytes{0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAB, 0xCD}));
	const Bytes reply = settingsReply(7, image);
	ASSERT_EQ(reply.size(), 18u);
	EXPECT_EQ(reply[0], 7);
	EXPECT_EQ(Bytes(reply.begin() + 10, reply.end()), image);

	EXPECT_EQ(settingsChecksum({'a', 'b', 'c', 'd'}), 0xA233);
	EXPECT_EQ(settingsChecksum({'1', '2', '3', '4', '5', '6', '7', '8'}), 0x0D95);
	EXPECT_EQ(settingsChecksum({}), 0);
	// Three bytes give no checksum at all, unlike empty input, whose checksum is 0.
	EXPECT_FALSE(settingsChecksum({'a', 'b', 'c'}));
}

TEST(Protobuf, ReadsTheHostsRequests) {
	// The client-id query: header length 8, then proto id 4, version 1, Get, no auth.
	const auto clientId = proto::parseRequest({0x08, 0x08, 0x04, 0x10, 0x01, 0x18, 0x01, 0x20, 0x01});
	ASSERT_TRUE(clientId);
	EXPECT_EQ(clientId->protoId, proto::ProtoIdGetClientId);
	EXPECT_EQ(clientId->apiCommand, proto::ApiCommandGet);
	// The request ends after its header; a missing body length counts as an empty body, not as an
	// error.
	EXPECT_TRUE(clientId->body.empty());

	const auto unlockAll = proto::parseNetworkMutex({0x10, 0x07, 0x30, 0x01, 0x38, 0x01});
	ASSERT_TRUE(unlockAll);
	EXPECT_EQ(unlockAll->clientId, 7u);
	EXPECT_TRUE(unlockAll->global);
	EXPECT_TRUE(unlockAll->release);
	EXPECT_TRUE(unlockAll->networks.empty());

	// 0x0A opens field 1 with two packed bytes, networks 1 and 42; 0x28 is field 5 as a varint.
	const auto lock = proto::parseNetworkMutex({0x0A, 0x02, 0x01, 0x2A, 0x28, 0x00});
	ASSERT_TRUE(lock);
	EXPECT_EQ(lock->networks, (std::vector<uint16_t>{1, 42}));
	EXPECT_EQ(lock->type, 0u) << "an optional field set to 0 is present";

	EXPECT_FALSE(proto::parseRequest({0x09, 0x08, 0x04})) << "header longer than the bytes";
	EXPECT_FALSE(proto::parseNetworkMutex({0x0A, 0x05, 0x01})) << "packed field longer than the bytes";
	EXPECT_FALSE(proto::parseNetworkMutex({0x10})) << "varint cut off";
}

TEST(Protobuf, BuildsTheDevicesReplies) {
	EXPECT_EQ(proto::clientIdReply(7), (Bytes{0x41, 0x00, 0x08, 0x00, 0x04, 0x08, 0x04, 0x10, 0x01, 0x02, 0x08, 0x07}));
	// Without a client id the body length is still sent, as 0, so the extended length falls from 8
	// to 6.
	EXPECT_EQ(proto::clientIdReply(std::nullopt), (Bytes{0x41, 0x00, 0x06, 0x00, 0x04, 0x08, 0x04, 0x10, 0x01, 0x00}));

	proto::NetworkMutexFields event;
	event.networks = {1, 42};
	event.event = 4;
	EXPECT_EQ(proto::encodeNetworkMutex(event), (Bytes{0x0A, 0x02, 0x01, 0x2A, 0x40, 0x04}));

	Bytes varint;
	proto::appendVarint(varint, 300);
	// The low seven bits of 300 go first with the continuation bit set (0x2C | 0x80 = 0xAC), then
	// 300 >> 7 = 2.
	EXPECT_EQ(varint, (Bytes{0xAC, 0x02}));
}

} // namespace
} // namespace velnor::sim
