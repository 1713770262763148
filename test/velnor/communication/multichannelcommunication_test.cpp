#include "test/doubles/simbusrecords.h"
#include "test/doubles/simframing.h"
#include "test/velnor/communication/communicationfixture.h"
#include "velnor/api/eventmanager.h"
#include "velnor/communication/message/diskdatamessage.h"
#include "velnor/communication/message/iso9141message.h"
#include "velnor/communication/message/teskreadmemorysdmessage.h"
#include "velnor/communication/multichannelcommunication.h"

#include <atomic>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using testing::Collector;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::Reports;
using Bytes = std::vector<uint8_t>;
using NetID = Network::NetID;

// A transport whose received bytes the test pushes itself and whose writes it
// takes back.
class ScriptedDriver : public Driver {
public:
	using Driver::Driver;

	bool open() override { return opened = true; }
	bool isOpen() override { return opened; }
	bool close() override {
		opened = false;
		return true;
	}
	std::function<void(std::vector<FoundDevice>&)> getFinder() override { return {}; }

	Bytes takeWritten() {
		Bytes all;
		WriteOperation op;
		while (writeQueue.try_dequeue(op))
			all.insert(all.end(), op.bytes.begin(), op.bytes.end());
		return all;
	}

private:
	std::atomic<bool> opened{false};
};

// The short packet AA 10 05 FB: one byte (05) on NetID 0.
const Bytes ShortPacket = {0xAA, 0x10, 0x05, 0xFB};

Bytes Record(uint8_t type, const Bytes& payload) {
	Bytes record;
	record.reserve(3 + payload.size());
	record.push_back(type);
	record.push_back(uint8_t(payload.size()));
	record.push_back(uint8_t(payload.size() >> 8));
	record.insert(record.end(), payload.begin(), payload.end());
	return record;
}

class MultiChannelTest : public ::testing::Test {
protected:
	MultiChannelTest() {
		EventManager::GetInstance().discard();
		auto scripted = std::make_unique<ScriptedDriver>(reports.reporter());
		driver = scripted.get();
		const auto reporter = reports.reporter();
		com = std::make_unique<MultiChannelCommunication>(
		    reporter, std::move(scripted), [reporter] { return std::make_unique<Packetizer>(reporter); },
		    std::make_unique<Encoder>(reporter), std::make_unique<Decoder>(reporter), 1);
		com->packetizer = com->packetizerFactory();
		MessageFilter everything;
		everything.includeInternalInAny = true;
		com->addMessageCallback(std::make_shared<MessageCallback>(everything, collector.function()));
	}
	~MultiChannelTest() override { EventManager::GetInstance().discard(); }

	void push(const Bytes& bytes) { ASSERT_TRUE(driver->pushRx(bytes.data(), bytes.size())); }

	// Sends a marker packet behind what was pushed and waits for it, so that
	// everything before it has been read. A marker that never comes fails the
	// test and gives nothing, so that the later tests still run.
	std::vector<std::shared_ptr<Message>> readUpToMarker() {
		const size_t before = collector.size();
		push(Record(0x21, ShortPacket));
		if (!collector.waitFor(before + 1)) {
			ADD_FAILURE() << "the marker packet was not delivered";
			return {};
		}
		auto all = collector.all();
		all.pop_back();
		return all;
	}

	size_t lostByteEvents() { return EventManager::GetInstance().count(EventFilter(APIEvent::Type::FailedToRead)); }

	Reports reports;
	Collector collector;
	ScriptedDriver* driver = nullptr; // owned by com
	std::unique_ptr<MultiChannelCommunication> com;
};

std::shared_ptr<RawMessage> AsRaw(const std::shared_ptr<Message>& message) {
	auto raw = std::dynamic_pointer_cast<RawMessage>(message);
	EXPECT_NE(raw, nullptr);
	return raw;
}

TEST_F(MultiChannelTest, ChannelZeroRecordsReachTheCallbacks) {
	ASSERT_TRUE(com->open());
	push({0x21, 0x04, 0x00, 0xAA, 0x10, 0x05, 0xFB});
	ASSERT_TRUE(collector.waitFor(1));
	const auto raw = AsRaw(collector.all()[0]);
	ASSERT_NE(raw, nullptr);
	EXPECT_EQ(raw->type, Message::Type::RawMessage);
	EXPECT_EQ(raw->network.getNetID(), NetID::ARVEX);
	EXPECT_THAT(raw->data, ElementsAre(0x05));
}

TEST_F(MultiChannelTest, RecordsThatCarryNoChannelZeroDataAreSkipped) {
	ASSERT_TRUE(com->open());
	push({0x11, 0x01, 0x02});
	push({0x50, 1, 2, 3, 4, 0x02, 0x00, 0xAA, 0x10});
	// Channel 1 does not exist on a one-channel object.
	push(Record(0x31, ShortPacket));
	push(Record(0x70, {1, 2, 3}));
	EXPECT_THAT(readUpToMarker(), IsEmpty());
	EXPECT_EQ(lostByteEvents(), 0u);
	EXPECT_THAT(reports.taken(), IsEmpty());
}

TEST_F(MultiChannelTest, StrayBytesAfterChannelDataAreOneLossPerRun) {
	ASSERT_TRUE(com->open());
	// Before any channel data they are what the link held before: no event.
	push({0x05, 0x06});
	readUpToMarker();
	EXPECT_EQ(lostByteEvents(), 0u);
	push({0x05, 0x06, 0x07, 0x08});
	readUpToMarker();
	EXPECT_EQ(lostByteEvents(), 1u);
	push({0x05});
	push({0x06});
	readUpToMarker();
	EXPECT_EQ(lostByteEvents(), 2u);
}

TEST_F(MultiChannelTest, SplitRecordsAndPacketsAreJoined) {
	ASSERT_TRUE(com->open());
	// A record split over two transport reads.
	const Bytes record = Record(0x21, ShortPacket);
	push(Bytes(record.begin(), record.begin() + 2));
	push(Bytes(record.begin() + 2, record.end()));
	// A packet split over two records.
	push(Record(0x21, {0xAA, 0x10}));
	push(Record(0x21, {0x07, 0xF9}));
	ASSERT_TRUE(collector.waitFor(2));
	const auto messages = collector.all();
	EXPECT_THAT(AsRaw(messages[0])->data, ElementsAre(0x05));
	EXPECT_THAT(AsRaw(messages[1])->data, ElementsAre(0x07));
}

TEST_F(MultiChannelTest, PacketsLargerThanARecordArriveWhole) {
	ASSERT_TRUE(com->open());
	// A disk-data packet of 60000 bytes, over two records.
	Bytes data(60000);
	for (size_t i = 0; i < data.size(); i++)
		data[i] = uint8_t(i * 7);
	const Bytes packet = sim::buildDiskDataFrame(data);
	ASSERT_FALSE(packet.empty());
	push(Record(0x21, Bytes(packet.begin(), packet.begin() + 40000)));
	push(Record(0x21, Bytes(packet.begin() + 40000, packet.end())));
	ASSERT_TRUE(collector.waitFor(1));
	const auto disk = std::dynamic_pointer_cast<DiskDataMessage>(collector.all()[0]);
	ASSERT_NE(disk, nullptr);
	EXPECT_EQ(disk->data, data);
	EXPECT_EQ(lostByteEvents(), 0u);
}

TEST_F(MultiChannelTest, SDCardReadRecordsBecomeReadMessages) {
	ASSERT_TRUE(com->open());
	Bytes sector(512);
	for (size_t i = 0; i < sector.size(); i++)
		sector[i] = uint8_t(i);
	push(Record(0x52, sector));
	ASSERT_TRUE(collector.waitFor(1));
	const auto read = std::dynamic_pointer_cast<TeskReadMemorySDMessage>(collector.all()[0]);
	ASSERT_NE(read, nullptr);
	EXPECT_EQ(read->network.getNetID(), NetID::TESK_MEMORY_SD_READ);
	EXPECT_EQ(read->location, 0u);
	EXPECT_EQ(read->data, sector);
}

TEST_F(MultiChannelTest, BytesTheTransportLostEndTheRecordUnderWay) {
	ASSERT_TRUE(com->open());
	// A record whose rest was lost: read across the hole, the next record's
	// bytes would complete it.
	push({0x21, 0x07, 0x00, 0xAA});
	driver->receiveBuffer.markHole();
	push(Record(0x21, ShortPacket));
	ASSERT_TRUE(collector.waitFor(1));
	EXPECT_THAT(AsRaw(collector.all()[0])->data, ElementsAre(0x05));
	EXPECT_THAT(readUpToMarker(), ::testing::SizeIs(1));
}

TEST_F(MultiChannelTest, ReopenedStreamIsNotReadAsTheRestOfAnOldRecord) {
	ASSERT_TRUE(com->open());
	// Half a record, taken from the transport before the close.
	push({0x21, 0x07, 0x00, 0xAA, 0x10});
	const auto deadline = std::chrono::steady_clock::now() + 5s;
	while (driver->receiveBuffer.size() > 0 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(1ms);
	ASSERT_EQ(driver->receiveBuffer.size(), 0u);
	ASSERT_TRUE(com->close());
	ASSERT_TRUE(com->open());
	push(Record(0x21, ShortPacket));
	ASSERT_TRUE(collector.waitFor(1));
	EXPECT_THAT(AsRaw(collector.all()[0])->data, ElementsAre(0x05));
}

TEST_F(MultiChannelTest, PausedReadsKeepRecordsUntilResumed) {
	ASSERT_TRUE(com->open());
	com->pauseReads();
	push(Record(0x21, ShortPacket));
	std::this_thread::sleep_for(100ms);
	EXPECT_EQ(collector.size(), 0u);
	com->resumeReads();
	EXPECT_TRUE(collector.waitFor(1));
}

TEST_F(MultiChannelTest, ClosingWhileAReaderIsBusyStopsEveryThread) {
	ASSERT_TRUE(com->open());
	for (int i = 0; i < 300; i++)
		push(Record(0x21, ShortPacket));
	ASSERT_TRUE(com->close());
	// Opened again, then destroyed while open: its own destructor stops its threads.
	ASSERT_TRUE(com->open());
	push(Record(0x21, ShortPacket));
	com.reset();
}

// The decoder keeps state between packets (the K-line reassembly) and is
// shared by the channels' readers, which decode at the same time.
TEST(MultiChannelDecoding, ChannelsDecodingAtOnceEachGetEveryMessageWhole) {
	constexpr size_t channels = 2;
	constexpr uint16_t messagesPerChannel = 2000;
	Reports reports;
	Collector collector;
	auto scripted = std::make_unique<ScriptedDriver>(reports.reporter());
	ScriptedDriver& driver = *scripted;
	const auto reporter = reports.reporter();
	MultiChannelCommunication com(
	    reporter, std::move(scripted), [reporter] { return std::make_unique<Packetizer>(reporter); },
	    std::make_unique<Encoder>(reporter), std::make_unique<Decoder>(reporter), channels);
	com.packetizer = com.packetizerFactory();
	com.addMessageCallback(std::make_shared<MessageCallback>(MessageFilter(), collector.function()));
	ASSERT_TRUE(com.open());

	// Whole K-line messages, one record each, on both channels in turn; the
	// data name the channel and the message's number on it.
	const uint8_t channelRecord[channels] = {ChannelRecordSplitter::ChannelData0, ChannelRecordSplitter::ChannelData1};
	for (uint16_t i = 0; i < messagesPerChannel; i++) {
		for (uint8_t channel = 0; channel < channels; channel++) {
			const auto records = sim::buildKLineMessage({0x68, 0x6A, 0xF1}, {channel, uint8_t(i), uint8_t(i >> 8)}, i);
			ASSERT_EQ(records.size(), 1u);
			const Bytes frame = sim::buildDeviceFrame(uint16_t(NetID::ISO9141_01), records[0]);
			const Bytes record = Record(channelRecord[channel], frame);
			while (!driver.pushRx(record.data(), record.size()))
				std::this_thread::yield();
		}
	}
	ASSERT_TRUE(collector.waitFor(channels * messagesPerChannel));
	ASSERT_TRUE(com.close());

	uint16_t next[channels] = {};
	for (const auto& message : collector.all()) {
		const auto kline = std::dynamic_pointer_cast<ISO9141Message>(message);
		ASSERT_NE(kline, nullptr);
		ASSERT_EQ(kline->data.size(), 3u);
		const uint8_t channel = kline->data[0];
		ASSERT_LT(channel, channels);
		ASSERT_EQ(kline->data[1] | kline->data[2] << 8, next[channel]) << "channel " << int(channel);
		next[channel]++;
	}
	EXPECT_THAT(reports.taken(), IsEmpty());
}

TEST_F(MultiChannelTest, SentPacketsGoInsideHostRecords) {
	ASSERT_TRUE(com->open());
	Bytes packet = {0xAA, 0x1B, 0xA1, 0x44};
	ASSERT_TRUE(com->sendPacket(packet));
	EXPECT_THAT(driver->takeWritten(), ElementsAre(0x20, 0x04, 0x00, 0xAA, 0x1B, 0xA1, 0x44));

	// Commands go the same way.
	ASSERT_TRUE(com->sendCommand(Command::RequestSerialNumber));
	EXPECT_THAT(driver->takeWritten(), ElementsAre(0x20, 0x04, 0x00, 0xAA, 0x1B, 0xA1, 0x44));

	Bytes tooLong(0x10000, 0);
	EXPECT_FALSE(com->sendPacket(tooLong));
	EXPECT_THAT(driver->takeWritten(), IsEmpty());
	EXPECT_THAT(reports.taken(), ElementsAre(testing::ReportedEvent{APIEvent::Type::MessageMaxLengthExceeded,
	                                                                APIEvent::Severity::Error}));
}

TEST_F(MultiChannelTest, SendsWhileTheDriverIsReplacedReachALiveDriver) {
	// A reconnect swaps the driver while other threads of the device send.
	std::atomic<bool> done{false};
	std::thread sender([&] {
		while (!done) {
			Bytes packet = ShortPacket;
			com->sendPacket(packet);
		}
	});
	for (int i = 0; i < 50; i++) {
		com->replaceDriver(std::make_unique<ScriptedDriver>(reports.reporter()));
	}
	done = true;
	sender.join();
	driver = nullptr;
}

} // namespace
} // namespace velnor
