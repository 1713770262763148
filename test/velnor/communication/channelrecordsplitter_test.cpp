/*
 * Tests how a byte stream is cut into typed channel records. Bytes go in through feed, and next
 * hands out complete records until it has none, keeping an unfinished one buffered for later
 * input. The type byte decides the form: a fixed payload, or a two-byte length with the low byte
 * first, in one form after four extra header bytes. Bytes that start no known record are skipped,
 * and each run of them counts as one resynchronisation.
 */
#include "velnor/communication/channelrecordsplitter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velnor {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stops at the first empty result, which means that more input is needed and not that the stream
// is over. It can be called again after another feed.
std::vector<ChannelRecord> SplitAll(ChannelRecordSplitter& splitter) {
	std::vector<ChannelRecord> records;
	while (auto record = splitter.next())
		records.push_back(std::move(*record));
	return records;
}

TEST(ChannelRecordSplitter, RecordForms) {
	struct Case {
		std::string name;
		Bytes stream;
		std::vector<std::pair<uint8_t, Bytes>> records;
		uint64_t resynchronisations;
	};
	// In the first case 0x04 0x00 announces four bytes, and 0x05 among them is plain payload
	// although it is a stray byte between records. 0x11 carries no length and takes two bytes.
	// 0x50 skips 1 to 4 before reading its length of 2.
	const std::vector<Case> cases = {
	    {"channel data", {0x21, 0x04, 0x00, 0xAA, 0x10, 0x05, 0xFB}, {{0x21, {0xAA, 0x10, 0x05, 0xFB}}}, 0},
	    {"fixed two bytes", {0x11, 0x01, 0x02, 0x21, 0x01, 0x00, 0x09}, {{0x11, {0x01, 0x02}}, {0x21, {0x09}}}, 0},
	    {"four extra header bytes", {0x50, 1, 2, 3, 4, 0x02, 0x00, 0x0A, 0x0B}, {{0x50, {0x0A, 0x0B}}}, 0},
	    {"empty payload", {0x52, 0x00, 0x00}, {{0x52, {}}}, 0},
	    {"stray bytes are one run", {0x05, 0x06, 0x07, 0x21, 0x01, 0x00, 0x09}, {{0x21, {0x09}}}, 1},
	    {"two runs", {0x05, 0x21, 0x01, 0x00, 0x09, 0x06, 0x07, 0x52, 0x00, 0x00}, {{0x21, {0x09}}, {0x52, {}}}, 2},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ChannelRecordSplitter splitter;
		splitter.feed(c.stream);
		const auto records = SplitAll(splitter);
		ASSERT_EQ(records.size(), c.records.size());
		for (size_t i = 0; i < records.size(); i++) {
			EXPECT_EQ(records[i].type, c.records[i].first);
			EXPECT_EQ(records[i].payload, c.records[i].second);
		}
		// Counted per run and not per byte: 0x05 0x06 0x07 in a row add 1, while strays before and
		// after a good record add 2.
		EXPECT_EQ(splitter.resynchronisations(), c.resynchronisations);
		EXPECT_EQ(splitter.bufferedBytes(), 0u);
	}
}

// Every way of cutting a stream in two gives the same records.
TEST(ChannelRecordSplitter, AnySplitOfTheStream) {
	const Bytes stream = {0x11, 0x01, 0x02, 0x50, 1, 2, 3, 4, 0x02, 0x00, 0x0A, 0x0B, 0x21, 0x03, 0x00, 7, 8, 9};
	// The stream has 18 bytes, so cuts 0 to 18 also cover an empty first and an empty second part.
	for (size_t cut = 0; cut <= stream.size(); cut++) {
		SCOPED_TRACE(cut);
		ChannelRecordSplitter splitter;
		splitter.feed(std::span(stream).first(cut));
		// Draining between the two feeds makes the splitter meet the unfinished record at each
		// cut; feeding both parts first would hide a lost state.
		auto records = SplitAll(splitter);
		splitter.feed(std::span(stream).subspan(cut));
		for (auto& record : SplitAll(splitter))
			records.push_back(std::move(record));
		ASSERT_EQ(records.size(), 3u);
		EXPECT_THAT(records[2].payload, ElementsAre(7, 8, 9));
		EXPECT_EQ(splitter.resynchronisations(), 0u);
	}
}

TEST(ChannelRecordSplitter, ResetForgetsTheRecordUnderWay) {
	ChannelRecordSplitter splitter;
	// Announces five payload bytes but brings two, so the record stays under way with three
	// missing.
	splitter.feed(Bytes{0x21, 0x05, 0x00, 1, 2});
	EXPECT_EQ(splitter.next(), std::nullopt);
	splitter.reset();
	EXPECT_EQ(splitter.bufferedBytes(), 0u);
	// Read as the rest of the old record, these would make it complete.
	splitter.feed(Bytes{0x21, 0x01, 0x00, 9});
	const auto records = SplitAll(splitter);
	ASSERT_EQ(records.size(), 1u);
	EXPECT_THAT(records[0].payload, ElementsAre(9));
}

TEST(ChannelRecordSplitter, LargestRecord) {
	Bytes stream = {0x21, 0xFF, 0xFF};
	// 0xFF 0xFF is the largest length two bytes can hold, 65535. The resize keeps the three header
	// bytes and fills in exactly that much payload.
	stream.resize(3 + 0xFFFF, 0x5A);
	ChannelRecordSplitter splitter;
	splitter.feed(stream);
	const auto records = SplitAll(splitter);
	ASSERT_EQ(records.size(), 1u);
	EXPECT_EQ(records[0].payload.size(), 0xFFFFu);
	EXPECT_THAT(SplitAll(splitter), IsEmpty());
}

} // namespace
} // namespace velnor
