/*
 * Checks the decoders for version, hardware, disk, component and feature replies on literal or
 * generated bytes. Each decoder returns a message, or null when the reply is too short for its
 * fixed fields or for the number of entries it announces. The builders take the announced count
 * apart from the real content, so that a reply can claim more than it holds. A last pass cuts
 * valid replies at each length; secondary versions are handled apart because they announce no
 * count.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/componentversionpacket.h"
#include "velnor/communication/message/hardwareinfopacket.h"
#include "velnor/communication/message/hardwareversionpacket.h"
#include "velnor/communication/message/logicaldiskinfopacket.h"
#include "velnor/communication/message/supportedfeaturespacket.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <vector>

namespace velnor {
namespace {

using testing::Bytes;
using testing::Concat;
using Versions = std::vector<std::optional<DeviceAppVersion>>;
using Features = std::set<SupportedFeature>;

// [u16 id 0x18][u16 length][u16 version][u16 bit count] then the bit words.
Bytes featuresReply(uint16_t version, uint16_t bitCount, const Bytes& words) {
	// Version and bit count go out low byte first. The length bytes stay zero, and replies built
	// this way still decode, so acceptance does not depend on them.
	return Concat({{0x18, 0x00, 0x00, 0x00, static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8),
	                static_cast<uint8_t>(bitCount), static_cast<uint8_t>(bitCount >> 8)},
	               words});
}

// [u16 id 0x1A][u16 length][u16 count] then count entries of 16 bytes, entry
// k filled with bytes 0x10 * (k + 1) + position.
Bytes componentsReply(uint16_t count, size_t entries) {
	// The count is written as given and need not equal the number of entries that follow, which
	// lets callers build replies that are too short or too long.
	Bytes reply{0x1A, 0x00, 0x00, 0x00, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
	// Each byte tells its entry and position: byte 5 of the second entry is 0x20 + 5 = 0x25. A
	// field read from a wrong offset therefore gives a visibly wrong value.
	for (size_t k = 0; k < entries; k++)
		for (uint8_t position = 0; position < 16; position++)
			reply.push_back(static_cast<uint8_t>(0x10 * (k + 1) + position));
	return reply;
}

// The 0xEE bytes at offsets 1 and 8 lie between the checked fields and must not show up in them.
// The revision comes from offsets 9 and 10.
const Bytes hardwareInfoReply{0xB7, 0xEE, 0x01, 0x02, 0x03, 0x04, 0x06, 0x07, 0xEE, 0x05, 0x02};
// Byte 1 is the connected flag. Three little-endian 32-bit words follow at offsets 2, 6 and 10,
// which are not aligned to four bytes.
const Bytes diskReply{0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};

TEST(VersionReplies, MainVersionNeedsMajorAndMinor) {
	const auto version = HardwareVersionPacket::DecodeMainToMessage({0xA3, 0x02, 0x05});
	ASSERT_TRUE(version);
	EXPECT_EQ(version->type, Message::Type::DeviceVersion);
	EXPECT_FALSE(version->isSecondary);
	EXPECT_EQ(version->versions, (Versions{DeviceAppVersion{2, 5}}));

	EXPECT_FALSE(HardwareVersionPacket::DecodeMainToMessage({0xA3, 0x02}));
	EXPECT_FALSE(HardwareVersionPacket::DecodeMainToMessage({0xA3}));
	EXPECT_FALSE(HardwareVersionPacket::DecodeMainToMessage({}));
}

// After the first byte each entry takes three bytes: a flag, the major and the minor version. A
// zero flag still fills its place in the list, as nullopt, so later entries keep their positions.
TEST(VersionReplies, SecondaryVersionsAreReadInTriples) {
	// In the first row 01 03 04 gives 3.4, 00 07 08 gives nullopt whatever its version bytes say,
	// and the incomplete 01 09 is dropped. The second row shows that a flag of 2 counts as present
	// too. A reply without a full triple is valid and has an empty list.
	const struct {
		Bytes bytes;
		Versions versions;
	} cases[] = {
	    {{0xA9, 0x01, 0x03, 0x04, 0x00, 0x07, 0x08, 0x01, 0x09}, {DeviceAppVersion{3, 4}, std::nullopt}},
	    {{0xA9, 0x02, 0x03, 0x04}, {DeviceAppVersion{3, 4}}},
	    {{0xA9, 0x01, 0x03}, {}},
	    {{0xA9}, {}},
	};
	for (const auto& c : cases) {
		const auto message = HardwareVersionPacket::DecodeSecondaryToMessage(c.bytes);
		// The cases differ in size, so the size names the failing one.
		ASSERT_TRUE(message) << c.bytes.size();
		EXPECT_TRUE(message->isSecondary);
		EXPECT_EQ(message->versions, c.versions) << c.bytes.size();
	}
	EXPECT_FALSE(HardwareVersionPacket::DecodeSecondaryToMessage({}));
}

TEST(InformationReplies, HardwareInfoFields) {
	const auto info = HardwareInfoPacket::DecodeToMessage(hardwareInfoReply);
	ASSERT_TRUE(info);
	EXPECT_EQ(info->type, Message::Type::HardwareInfo);
	EXPECT_EQ(info->replyWord2, 0x04030201u);
	EXPECT_EQ(info->replyByte6, 0x06);
	EXPECT_EQ(info->replyByte7, 0x07);
	EXPECT_EQ(info->hardwareRevision, (HardwareInfo::Revision{5, 2}));
}

TEST(InformationReplies, LogicalDiskInfoFields) {
	const auto disk = LogicalDiskInfoPacket::DecodeToMessage(diskReply);
	ASSERT_TRUE(disk);
	EXPECT_EQ(disk->type, Message::Type::LogicalDiskInfo);
	EXPECT_TRUE(disk->connected);
	EXPECT_EQ(disk->replyWord2, 0x200u);
	EXPECT_EQ(disk->replyWord6, 0x10u);
	EXPECT_EQ(disk->replyWord10, 0x40000u);

	Bytes disconnected = diskReply;
	// A cleared flag is an answer, not an error: the reply still decodes and reports connected as
	// false.
	disconnected[1] = 0x00;
	ASSERT_TRUE(LogicalDiskInfoPacket::DecodeToMessage(disconnected));
	EXPECT_FALSE(LogicalDiskInfoPacket::DecodeToMessage(disconnected)->connected);
}

TEST(ComponentVersionReplies, DecodesEveryAnnouncedEntry) {
	const auto message = ComponentVersionPacket::DecodeToMessage(componentsReply(2, 2));
	ASSERT_TRUE(message);
	EXPECT_EQ(message->type, Message::Type::ComponentVersions);
	ASSERT_EQ(message->versions.size(), 2u);
	// The second entry is checked in full because its offset depends on the 16-byte entry size: it
	// starts at 6 + 16 = 22.
	const ComponentVersion& second = message->versions[1];
	EXPECT_TRUE(second.valid);
	EXPECT_EQ(second.componentByte1, 0x21);
	EXPECT_EQ(second.componentByte2, 0x22);
	EXPECT_EQ(second.identifier, 0x27262524u);
	EXPECT_EQ(second.version, 0x2B2A2928u);
	EXPECT_EQ(second.componentWord12, 0x2F2E2D2Cu);
	EXPECT_EQ(message->versions[0].identifier, 0x17161514u);

	Bytes invalid = componentsReply(1, 1);
	// Offset 6 is the first byte of the first entry, its valid flag. An entry with a zero flag
	// stays in the list, marked as not valid.
	invalid[6] = 0;
	EXPECT_FALSE(ComponentVersionPacket::DecodeToMessage(invalid)->versions.at(0).valid);

	// Bytes after the announced entries are not read.
	const auto extra = ComponentVersionPacket::DecodeToMessage(componentsReply(1, 2));
	ASSERT_TRUE(extra);
	EXPECT_EQ(extra->versions.size(), 1u);
}

TEST(ComponentVersionReplies, ZeroEntriesIsAValidAnswerButACutReplyIsNot) {
	const auto none = ComponentVersionPacket::DecodeToMessage(componentsReply(0, 0));
	ASSERT_TRUE(none);
	EXPECT_TRUE(none->versions.empty());

	// Two entries need 6 + 2 * 16 = 38 bytes. With one byte missing the whole reply is refused,
	// rather than returning the first entry alone.
	Bytes thirtySeven = componentsReply(2, 2);
	thirtySeven.pop_back();
	EXPECT_FALSE(ComponentVersionPacket::DecodeToMessage(thirtySeven));
	EXPECT_FALSE(ComponentVersionPacket::DecodeToMessage({0x1A, 0x00, 0x00, 0x00, 0x00}));
	// A count that the bytes cannot hold.
	EXPECT_FALSE(ComponentVersionPacket::DecodeToMessage(componentsReply(0xFFFF, 3)));
}

TEST(SupportedFeatureReplies, ReadsKnownFeatureBits) {
	// Bits are numbered from the lowest bit of the first byte: 0x04 in the third byte is bit 16 +
	// 2 = 18. Bit 25 is set within the count but has no entry in the expected set, so an unknown
	// bit is skipped without failing the reply. Bits at or above the count are ignored: with a
	// count of 3, 0xFF gives features 0 to 2.
	const struct {
		const char* name;
		Bytes bytes;
		Features features;
	} cases[] = {
	    {"bits 0 and 25 of 40",
	     featuresReply(1, 40, {0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}),
	     {SupportedFeature::Feature0}},
	    {"no bits", featuresReply(1, 0, {}), {}},
	    {"every bit of 19",
	     featuresReply(1, 19, {0xFF, 0xFF, 0xFF, 0xFF}),
	     {SupportedFeature::Feature0, SupportedFeature::Feature1, SupportedFeature::Feature2,
	      SupportedFeature::Feature3, SupportedFeature::Feature4, SupportedFeature::Feature5,
	      SupportedFeature::Feature6, SupportedFeature::Feature7, SupportedFeature::Feature8,
	      SupportedFeature::Feature9, SupportedFeature::Feature10, SupportedFeature::Feature11,
	      SupportedFeature::Feature12, SupportedFeature::Feature13, SupportedFeature::Feature14,
	      SupportedFeature::Feature15, SupportedFeature::Feature16, SupportedFeature::Feature17,
	      SupportedFeature::Feature18}},
	    {"bits beyond the count",
	     featuresReply(1, 3, {0xFF, 0x00, 0x00, 0x00}),
	     {SupportedFeature::Feature0, SupportedFeature::Feature1, SupportedFeature::Feature2}},
	    {"bit 18 of 32", featuresReply(1, 32, {0x00, 0x00, 0x04, 0x00}), {SupportedFeature::Feature18}},
	};
	for (const auto& c : cases) {
		const auto message = SupportedFeaturesPacket::DecodeToMessage(c.bytes);
		ASSERT_TRUE(message) << c.name;
		EXPECT_EQ(message->type, Message::Type::SupportedFeatures);
		EXPECT_EQ(message->features, c.features) << c.name;
	}
}

TEST(SupportedFeatureReplies, RefusesOtherVersionsAndCutReplies) {
	// The bits come in whole 32-bit words, so 40 bits need 8 bytes and a single bit needs 4. A
	// count of 0xFFFF needs 2048 words; rounding it up with + 31 in 16 bits would wrap to 30 and
	// ask for no words at all, letting the reply through.
	const struct {
		const char* name;
		Bytes bytes;
	} cases[] = {
	    {"version 2", featuresReply(2, 32, {0x01, 0x00, 0x00, 0x00})},
	    {"version 0", featuresReply(0, 32, {0x01, 0x00, 0x00, 0x00})},
	    {"40 bits in one word", featuresReply(1, 40, {0x01, 0x00, 0x00, 0x00})},
	    {"no words for 1 bit", featuresReply(1, 1, {})},
	    {"bit count 0xFFFF", featuresReply(1, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF})},
	    {"no bit count", {0x18, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
	};
	for (const auto& c : cases)
		EXPECT_FALSE(SupportedFeaturesPacket::DecodeToMessage(c.bytes)) << c.name;
}

// Every reply with a fixed layout or a count: each shorter copy, sized
// exactly so that reading past it is caught, decodes to nothing.
TEST(InformationReplies, TruncatedRepliesDecodeToNothing) {
	using Decode = std::function<bool(const Bytes&)>;
	// The decoders return different message types, so each is wrapped in a function that tells
	// just whether a message came back.
	const struct {
		const char* name;
		Bytes bytes;
		Decode decode;
	} cases[] = {
	    {"main version",
	     {0xA3, 0x02, 0x05},
	     [](const Bytes& b) { return HardwareVersionPacket::DecodeMainToMessage(b) != nullptr; }},
	    {"hardware info", hardwareInfoReply,
	     [](const Bytes& b) { return HardwareInfoPacket::DecodeToMessage(b) != nullptr; }},
	    {"logical disk", diskReply,
	     [](const Bytes& b) { return LogicalDiskInfoPacket::DecodeToMessage(b) != nullptr; }},
	    {"two components", componentsReply(2, 2),
	     [](const Bytes& b) { return ComponentVersionPacket::DecodeToMessage(b) != nullptr; }},
	    {"no components", componentsReply(0, 0),
	     [](const Bytes& b) { return ComponentVersionPacket::DecodeToMessage(b) != nullptr; }},
	    {"40 feature bits", featuresReply(1, 40, {0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}),
	     [](const Bytes& b) { return SupportedFeaturesPacket::DecodeToMessage(b) != nullptr; }},
	    {"no feature bits", featuresReply(1, 0, {}),
	     [](const Bytes& b) { return SupportedFeaturesPacket::DecodeToMessage(b) != nullptr; }},
	};
	for (const auto& c : cases) {
		// The full reply has to decode first; otherwise the refusals below would prove nothing
		// about the cut.
		ASSERT_TRUE(c.decode(c.bytes)) << c.name;
		for (size_t length = 0; length < c.bytes.size(); length++) {
			const Bytes prefix(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(length));
			EXPECT_FALSE(c.decode(prefix)) << c.name << " cut to " << length;
		}
	}

	// Secondary versions carry no count, so a cut reply reads as fewer
	// entries; it still reads nothing past its bytes.
	const Bytes secondary{0xA9, 0x01, 0x03, 0x04, 0x00, 0x07, 0x08, 0x01, 0x09};
	// Starts at 1 because an empty reply is refused, while the first byte alone is a valid reply
	// without entries. At length 8, (8 - 1) / 3 gives 2 entries and the ninth byte is not needed.
	for (size_t length = 1; length < secondary.size(); length++) {
		const Bytes prefix(secondary.begin(), secondary.begin() + static_cast<std::ptrdiff_t>(length));
		const auto message = HardwareVersionPacket::DecodeSecondaryToMessage(prefix);
		ASSERT_TRUE(message);
		EXPECT_EQ(message->versions.size(), (length - 1) / 3);
	}
}

} // namespace
} // namespace velnor
