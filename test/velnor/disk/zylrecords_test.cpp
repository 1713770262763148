#include "test/doubles/simzyl.h"
#include "velnor/disk/zyl0b.h"
#include "velnor/disk/zylextended.h"
#include "velnor/disk/zylstatusrecords.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace velnor {
namespace {

using Bytes = std::vector<uint8_t>;
using NetID = Network::NetID;

constexpr uint64_t Bit63 = uint64_t(1) << 63;

// A packet record of `size` bytes whose bytes tell their position, stamped `ticks` at offset 16.
Bytes PacketRecord(size_t size, uint64_t ticks) {
	Bytes packet(size);
	for (size_t i = 0; i < size; i++)
		packet[i] = static_cast<uint8_t>(0x40 + i);
	for (size_t i = 0; i < 8; i++)
		packet[16 + i] = static_cast<uint8_t>(ticks >> (8 * i));
	return packet;
}

// The packet of one extended message built record by record, the way the parser builds it.
template <class First, class Consecutive>
std::shared_ptr<Packet> Assemble(const std::vector<Bytes>& records, std::shared_ptr<First>* firstOut = nullptr,
                                 bool* lastFailed = nullptr) {
	uint32_t sum = 0;
	auto first = std::make_shared<First>(records[0].data(), sum);
	std::vector<std::shared_ptr<Consecutive>> rest;
	for (size_t i = 1; i < records.size(); i++)
		rest.push_back(std::make_shared<Consecutive>(records[i].data(), sum, first, i + 1 == records.size()));
	auto packet = first->getPacket();
	for (const auto& record : rest)
		record->appendPacket(packet);
	if (firstOut)
		*firstOut = first;
	if (lastFailed)
		*lastFailed = rest.empty() ? first->checksumFailed : rest.back()->checksumFailed;
	return packet;
}

TEST(ZylRecordTest, WordCheckCatchesAChangeInAnyCheckedByte) {
	const Bytes record = sim::zylStatus(0x02, 0x123456789, 3);
	EXPECT_FALSE(Zyl02(record.data()).checksumFailed);
	for (size_t i = 0; i < 30; i++) {
		Bytes changed = record;
		changed[i] ^= 0x10;
		EXPECT_TRUE(Zyl02(changed.data()).checksumFailed) << "byte " << i;
	}
}

TEST(ZylRecordTest, StatusRecordsReadTheirTimestampAndCheck) {
	constexpr uint64_t ticks = 0x0123456789ABCDEF;
	struct Case {
		uint8_t type;
		std::shared_ptr<Zyl> (*build)(const uint8_t*);
	};
	const Case cases[] = {
	    {0x02, [](const uint8_t* r) -> std::shared_ptr<Zyl> { return std::make_shared<Zyl02>(r); }},
	    {0x03, [](const uint8_t* r) -> std::shared_ptr<Zyl> { return std::make_shared<Zyl03>(r); }},
	    {0x04, [](const uint8_t* r) -> std::shared_ptr<Zyl> { return std::make_shared<Zyl04>(r); }},
	    {0x05, [](const uint8_t* r) -> std::shared_ptr<Zyl> { return std::make_shared<Zyl05>(r); }},
	    {0x06, [](const uint8_t* r) -> std::shared_ptr<Zyl> { return std::make_shared<Zyl06>(r); }},
	    {0x07, [](const uint8_t* r) -> std::shared_ptr<Zyl> { return std::make_shared<Zyl07>(r); }},
	    {0x08, [](const uint8_t* r) -> std::shared_ptr<Zyl> { return std::make_shared<Zyl08>(r); }},
	    {0x09, [](const uint8_t* r) -> std::shared_ptr<Zyl> { return std::make_shared<Zyl09>(r); }},
	    {0x0C, [](const uint8_t* r) -> std::shared_ptr<Zyl> { return std::make_shared<Zyl0C>(r); }},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(::testing::Message() << "type " << int(c.type));
		Bytes record = sim::zylStatus(c.type, ticks | Bit63, c.type);
		const auto built = c.build(record.data());
		EXPECT_EQ(static_cast<uint16_t>(built->type), 0xAA00 | c.type);
		EXPECT_EQ(built->getTimestamp(), ticks);
		EXPECT_FALSE(built->checksumFailed);
		// Byte 3 is checked by every type but 0x05, which has no check.
		record[3] ^= 1;
		built->doChecksum(record.data());
		EXPECT_EQ(built->checksumFailed, c.type != 0x05);
	}
}

TEST(ZylRecordTest, StatusRecordFieldsAreKeptAsRead) {
	Bytes record = sim::zylStatus(0x09, 1, 0);
	for (size_t i = 2; i < 22; i++)
		record[i] = static_cast<uint8_t>(i);
	const Zyl09 built(record.data());
	EXPECT_EQ(built.value2, 0x05040302u);
	EXPECT_EQ(built.value6, 0x09080706u);
	EXPECT_EQ(built.value10, 0x0B0Au);
	EXPECT_EQ(built.bytes12[0], 12);
	EXPECT_EQ(built.bytes12[5], 17);
	EXPECT_EQ(built.byte18, 18);
	EXPECT_EQ(built.bytes19[2], 21);
	EXPECT_EQ(built.getTimestamp(), 1u);
}

TEST(ZylRecordTest, LongRecordIsCheckedInTwoStages) {
	const Bytes record = sim::zylStatus(0x6A, 0x1234, 9);
	const Zyl6A good(record.data());
	EXPECT_EQ(good.getTimestamp(), 0x1234u);
	EXPECT_FALSE(good.checksumFailed);

	Bytes data = record;
	data[300] ^= 1;
	EXPECT_TRUE(Zyl6A(data.data()).checksumFailed);

	// The data sum still matches; the u16 at 54 is not the byte sum of bytes 48 to 55. (Its low byte counts on
	// both sides, so only a change of its high byte shows.)
	Bytes header = record;
	header[55] ^= 1;
	EXPECT_TRUE(Zyl6A(header.data()).checksumFailed);

	// Timestamp bytes 50 and 51 are FF, so bytes 48 to 53 sum to 0x1FE. With the stored u16 0x0234, bytes 48
	// to 55 sum to 0x1FE + 0x34 + 0x02 = 0x234: the check holds. The sum of bytes 48 to 53 alone is no check.
	Bytes stamped = sim::zylStatus(0x6A, 0x0000FFFF00001234, 9);
	ASSERT_EQ(stamped[50], 0xFF);
	ASSERT_EQ(stamped[51], 0xFF);
	struct Case {
		uint16_t stored;
		bool failed;
	};
	for (const auto& c : {Case{0x0234, false}, Case{0x01FE, true}}) {
		stamped[54] = static_cast<uint8_t>(c.stored);
		stamped[55] = static_cast<uint8_t>(c.stored >> 8);
		EXPECT_EQ(Zyl6A(stamped.data()).checksumFailed, c.failed) << std::hex << c.stored;
	}
}

TEST(ZylRecordTest, MessageRecordCarriesItsPacketOnItsNetwork) {
	const Bytes packet = PacketRecord(24, 0x55667788);
	const Bytes record = sim::zyl0B(29, 7, packet);
	const Zyl0B message(record.data());
	EXPECT_FALSE(message.checksumFailed);
	EXPECT_EQ(message.key, 7);
	EXPECT_EQ(message.getTimestamp(), 0x55667788u);
	EXPECT_EQ(message.network.getNetID(), NetID::ETHERNET_01);
	const auto built = message.getPacket();
	EXPECT_EQ(built->data, packet);
	EXPECT_EQ(built->network.getNetID(), NetID::ETHERNET_01);

	for (uint8_t index : {74, 101, 200}) {
		const Zyl0B unknown(sim::zyl0B(index, 7, packet).data());
		EXPECT_EQ(unknown.network.getNetID(), NetID::INVALID) << int(index);
	}
}

TEST(ZylRecordTest, ThreeRecordMessagePutsTheTimestampBackAtPacketOffset16) {
	const Bytes packet = PacketRecord(72, 0x0011223344556677);
	const auto records = sim::zyl0D(5, 0, 9, packet);
	ASSERT_EQ(records.size(), 3u);
	std::shared_ptr<Zyl0DFirst> first;
	bool failed = true;
	const auto built = Assemble<Zyl0DFirst, Zyl0DConsecutive>(records, &first, &failed);
	EXPECT_FALSE(failed);
	EXPECT_EQ(first->count, 3u);
	EXPECT_EQ(first->sequence, 5);
	EXPECT_EQ(first->key, 9);
	EXPECT_EQ(first->getTimestamp(), 0x0011223344556677u);
	EXPECT_EQ(built->network.getNetID(), NetID::DWCAN_01);
	// First payload 12 bytes, index-1 bytes 0-3, the timestamp, index-1 bytes 4-27, the last 24 bytes.
	EXPECT_EQ(built->data, packet);
}

TEST(ZylRecordTest, MessageCheckIsTheLastRecordsAndOnlyPast1) {
	const Bytes packet = PacketRecord(100, 42);
	auto records = sim::zyl0D(1, 0, 0, packet);
	ASSERT_EQ(records.size(), 4u);
	bool failed = false;
	Assemble<Zyl0DFirst, Zyl0DConsecutive>(records, nullptr, &failed);
	EXPECT_FALSE(failed);
	records[2][10] ^= 1;
	Assemble<Zyl0DFirst, Zyl0DConsecutive>(records, nullptr, &failed);
	EXPECT_TRUE(failed);

	// Two records: the last has index 1, which reorders instead of checking.
	auto pair = sim::zyl0D(2, 0, 0, PacketRecord(40, 42));
	ASSERT_EQ(pair.size(), 2u);
	pair[1][28] ^= 0xFF;
	Assemble<Zyl0DFirst, Zyl0DConsecutive>(pair, nullptr, &failed);
	EXPECT_FALSE(failed);
}

// The check flags of one extended message's records, built in order.
template <class First, class Consecutive>
std::vector<bool> CheckFlags(const std::vector<Bytes>& records) {
	uint32_t sum = 0;
	const auto first = std::make_shared<First>(records[0].data(), sum);
	std::vector<bool> flags{first->checksumFailed};
	for (size_t i = 1; i < records.size(); i++)
		flags.push_back(
		    std::make_shared<Consecutive>(records[i].data(), sum, first, i + 1 == records.size())->checksumFailed);
	return flags;
}

// A First whose own check fails: for 0x0D and 0x0E the Consecutives after index 1 but the last take its flag;
// the last checks the message sum, which does not cover the First's check. 0x0F Consecutives never take it.
TEST(ZylRecordTest, NonLastConsecutivesPastIndex1TakeTheFirstsFlag) {
	const Bytes packet = PacketRecord(96, 42);
	auto d = sim::zyl0D(1, 0, 0, packet);
	auto e = sim::zyl0E(1, 0, 0, packet);
	auto f = sim::zyl0F(1, 0, 42, Bytes(80, 0x5A));
	// The First of 0x0F holds when its words 0 to 14, the stored check (word 8) among them, sum to that check: the
	// other words sum to 0. The key (word 2) is chosen so.
	uint16_t others = 0;
	for (size_t word = 0; word <= 14; word++)
		if (word != 2 && word != 8)
			others = static_cast<uint16_t>(others + f[0][2 * word] + (f[0][2 * word + 1] << 8));
	const auto key = static_cast<uint16_t>(-others);
	f[0][4] = static_cast<uint8_t>(key);
	f[0][5] = static_cast<uint8_t>(key >> 8);
	ASSERT_EQ(d.size(), 4u);
	ASSERT_EQ(e.size(), 4u);
	ASSERT_EQ(f.size(), 4u);
	const std::vector<bool> clean(4, false);
	EXPECT_EQ((CheckFlags<Zyl0DFirst, Zyl0DConsecutive>(d)), clean);
	EXPECT_EQ((CheckFlags<Zyl0EFirst, Zyl0EConsecutive>(e)), clean);
	EXPECT_EQ((CheckFlags<Zyl0FFirst, Zyl0FConsecutive>(f)), clean);

	d[0][30] ^= 1;
	e[0][30] ^= 1;
	f[0][4] ^= 1; // the key: the check word of 0x0F counts itself, so only another byte shows
	EXPECT_EQ((CheckFlags<Zyl0DFirst, Zyl0DConsecutive>(d)), (std::vector<bool>{true, false, true, false}));
	EXPECT_EQ((CheckFlags<Zyl0EFirst, Zyl0EConsecutive>(e)), (std::vector<bool>{true, false, true, false}));
	EXPECT_EQ((CheckFlags<Zyl0FFirst, Zyl0FConsecutive>(f)), (std::vector<bool>{true, false, false, false}));
}

TEST(ZylRecordTest, TimestampFlagOf0EGoesBackIntoThePacket) {
	const Bytes packet = PacketRecord(64, 0x123456 | Bit63);
	const auto records = sim::zyl0E(200, 20, 3, packet);
	ASSERT_EQ(records.size(), 3u);
	std::shared_ptr<Zyl0EFirst> first;
	bool failed = true;
	const auto built = Assemble<Zyl0EFirst, Zyl0EConsecutive>(records, &first, &failed);
	EXPECT_FALSE(failed);
	EXPECT_TRUE(first->timestampFlag);
	EXPECT_EQ(first->sequence, 200);
	EXPECT_EQ(first->getTimestamp(), 0x123456u);
	EXPECT_EQ(built->network.getNetID(), NetID::FLEXRAY_01A);
	EXPECT_EQ(Bytes(built->data.begin(), built->data.begin() + 64), packet);
}

TEST(ZylRecordTest, ByteCountOf0FAnnouncesItsRecords) {
	const std::pair<uint16_t, uint32_t> cases[] = {{0, 1}, {14, 1}, {15, 2}, {38, 2}, {39, 3}, {66, 3}, {67, 4}};
	for (const auto& [bytes, count] : cases) {
		Bytes record = sim::zyl0F(0, 1, 0, Bytes(14, 0)).front();
		record[6] = static_cast<uint8_t>(bytes);
		uint32_t sum = 0;
		EXPECT_EQ(Zyl0FFirst(record.data(), sum).count, count) << bytes;
	}
}

TEST(ZylRecordTest, KeyedPayloadTakesTheNetworkOfItsSecondRecord) {
	Bytes payload(80);
	for (size_t i = 0; i < payload.size(); i++)
		payload[i] = static_cast<uint8_t>(i);
	payload[38] = 29; // byte 28 of the second record
	const auto records = sim::zyl0F(3, 0x1234, 777, payload);
	ASSERT_EQ(records.size(), 4u);
	bool failed = true;
	const auto built = Assemble<Zyl0FFirst, Zyl0FConsecutive>(records, nullptr, &failed);
	EXPECT_FALSE(failed);
	EXPECT_EQ(built->network.getNetID(), NetID::ETHERNET_01);
	EXPECT_EQ(Bytes(built->data.begin(), built->data.begin() + 80), payload);

	auto broken = records;
	broken[3][5] ^= 1;
	Assemble<Zyl0FFirst, Zyl0FConsecutive>(broken, nullptr, &failed);
	EXPECT_TRUE(failed);
}

TEST(ZylRecordTest, FilterMatchesKeyAndInclusiveTimeRange) {
	const Zyl0B message(sim::zyl0B(0, 5, PacketRecord(24, 1000)).data());
	uint32_t sum = 0;
	const Zyl0FFirst keyed(sim::zyl0F(0, 5, 1000, Bytes(10, 0)).front().data(), sum);
	struct Case {
		ZylMessageReadFilter filter;
		bool message;
		bool keyed;
	};
	const Case cases[] = {
	    {{0xFFFF, 0, 5000}, true, false}, // 0xFFFF is no wildcard for 0x0F
	    {{5, 0, 5000}, true, true},
	    {{6, 0, 5000}, false, false},
	    {{5, 1000, 5000}, true, true},
	    {{5, 0, 1000}, true, true},
	    {{5, 1001, 5000}, false, false},
	    {{5, 0, 999}, false, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(::testing::Message() << c.filter.key << " " << c.filter.startTimestamp << ".."
		                                << c.filter.endTimestamp);
		EXPECT_EQ(message.filter(c.filter), c.message);
		EXPECT_EQ(keyed.filter(c.filter), c.keyed);
	}
}

TEST(ZylRecordTest, ConsecutiveWithoutItsFirstHasNoTimeAndPassesNoFilter) {
	const auto records = sim::zyl0D(0, 0, 0, PacketRecord(72, 5));
	uint32_t sum = 0;
	const Zyl0DConsecutive orphan(records[2].data(), sum, nullptr, true);
	EXPECT_EQ(orphan.getTimestamp(), ZylNoTimestamp);
	EXPECT_FALSE(orphan.filter(ZylMessageReadFilter{}));
	EXPECT_EQ(orphan.index, 2);
}

TEST(ZylRecordTest, UnreachableCountsReserveNothing) {
	Bytes record = sim::zyl0E(0, 0, 0, PacketRecord(64, 0)).front();
	for (uint32_t count : {0u, 0xFFFFFFFFu}) {
		record[6] = static_cast<uint8_t>(count);
		record[7] = record[8] = record[9] = static_cast<uint8_t>(count >> 8);
		uint32_t sum = 0;
		const Zyl0EFirst first(record.data(), sum);
		EXPECT_EQ(first.count, count);
		EXPECT_LE(first.getPacket()->data.capacity(), 64u);
	}
}

} // namespace
} // namespace velnor
