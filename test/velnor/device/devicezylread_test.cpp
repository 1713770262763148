// The log search and the log read against a simulated device whose SD card
// holds, 96 MiB in, a 1 MiB log ring written by the record writer: CAN
// frames, every fifth a CAN FD frame logged as a several-record message.
// The card is sparse, so only the written sectors cost memory.

#include "test/doubles/fatimage.h"
#include "test/doubles/simscript.h"
#include "test/doubles/simzyl.h"
#include "test/velnor/device/diskmodel.h"
#include "velnor/communication/message/canmessage.h"

#include <functional>
#include <mutex>
#include <random>
#include <utility>

namespace velnor::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Type = APIEvent::Type;

constexpr uint64_t AreaStart = ZylLogAreaStart;
constexpr uint64_t Ring = 1 << 20;
constexpr uint64_t AreaEnd = AreaStart + Ring;
constexpr uint64_t ScriptStart = 1000000000;
constexpr uint64_t FirstTicks = ScriptStart + 10000;
constexpr uint64_t TickStep = 700;

struct LoggedFrame {
	uint32_t id = 0;
	uint64_t ticks = 0;
	Bytes data;
	uint64_t offset = 0; // in the written log
};

struct Log {
	sim::ZylLogWriter writer;
	std::vector<LoggedFrame> frames;

	// `count` frames stamped from `firstTicks` on, with ids from `firstId`.
	void logFrames(size_t count, uint64_t firstTicks = FirstTicks, uint32_t firstId = 0, bool withFd = true) {
		for (size_t i = 0; i < count; i++) {
			const size_t n = frames.size();
			sim::CanRecord frame;
			frame.arbitrationId = (firstId + uint32_t(i)) & 0x7FF;
			frame.canFd = withFd && n % 5 == 4;
			frame.data.resize(frame.canFd ? 48 : 1 + n % 8);
			for (size_t b = 0; b < frame.data.size(); b++)
				frame.data[b] = static_cast<uint8_t>(n * 13 + b);
			frame.ticks = firstTicks + i * TickStep;
			const uint64_t offset = writer.bytes().size();
			ASSERT_TRUE(writer.logFrame(frame));
			frames.push_back({frame.arbitrationId, frame.ticks, frame.data, offset});
		}
	}
	// Frames as above until the log holds at least `bytes`.
	void logFramesUntil(uint64_t bytes) {
		while (size() < bytes)
			logFrames(1, FirstTicks + frames.size() * TickStep, uint32_t(frames.size()));
	}
	uint64_t size() const { return writer.bytes().size(); }
	// The frames a ring of `ring` bytes still holds whole, with their ring positions.
	std::vector<LoggedFrame> kept(uint64_t ring = Ring) const {
		std::vector<LoggedFrame> out;
		const uint64_t oldest = size() > ring ? size() - ring : 0;
		for (const auto& frame : frames) {
			if (frame.offset >= oldest) {
				out.push_back(frame);
				out.back().offset = AreaStart + frame.offset % ring;
			}
		}
		return out;
	}
	// Hands the ring's pieces to `write`, as the engine leaves them after writing the log into a ring of `ring`
	// bytes.
	void placeInRing(uint64_t ring, const std::function<void(uint64_t pos, Bytes piece)>& write) const {
		const Bytes& bytes = writer.bytes();
		for (uint64_t at = size() > ring ? size() - ring : 0; at < size();) {
			const uint64_t ringPos = at % ring;
			const uint64_t piece = std::min<uint64_t>(ring - ringPos, size() - at);
			write(AreaStart + ringPos, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
			                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + piece)));
			at += piece;
		}
	}
};

Bytes ScriptStartStamp() {
	Bytes stamp(8);
	for (size_t i = 0; i < 8; i++)
		stamp[i] = static_cast<uint8_t>(ScriptStart >> (8 * i));
	return stamp;
}

// The engine states the log area's end as its last sector.
void SetLogAreaEnd(sim::SimulatedScript& engine, uint64_t end) {
	engine.setStatus([end](Bytes& status) {
		const uint32_t sector = uint32_t(end / 512 - 1);
		for (size_t i = 0; i < 4; i++)
			status[24 + i] = static_cast<uint8_t>(sector >> (8 * i));
	});
}

std::vector<LoggedFrame> Between(const std::vector<LoggedFrame>& frames, uint64_t from, uint64_t to) {
	std::vector<LoggedFrame> out;
	for (const auto& frame : frames)
		if (frame.ticks >= from && frame.ticks <= to)
			out.push_back(frame);
	return out;
}

// The CAN frames a device's callbacks get.
class FrameCollector {
public:
	void attach(Device& device) {
		device.com->addMessageCallback(std::make_shared<MessageCallback>(
		    MessageFilter(Network::NetID::DWCAN_01), [this](std::shared_ptr<Message> message) {
			    if (message->type != Message::Type::Frame)
				    return;
			    std::lock_guard lock(mutex);
			    delivered.push_back(std::static_pointer_cast<CANMessage>(message));
		    }));
	}

	std::vector<std::shared_ptr<CANMessage>> take() {
		std::lock_guard lock(mutex);
		return std::exchange(delivered, {});
	}

	// What was delivered against `expected`, in order, field by field and byte for byte.
	void expect(const std::vector<LoggedFrame>& expected) {
		const auto got = take();
		ASSERT_EQ(got.size(), expected.size());
		for (size_t i = 0; i < expected.size(); i++) {
			SCOPED_TRACE(i);
			EXPECT_EQ(got[i]->arbitrationId, expected[i].id);
			EXPECT_EQ(got[i]->timestamp, expected[i].ticks * 25);
			EXPECT_EQ(got[i]->data, expected[i].data);
		}
	}

private:
	std::mutex mutex;
	std::vector<std::shared_ptr<CANMessage>> delivered;
};

class DeviceZylReadTest : public DiskDeviceTest<MemoryModel> {
protected:
	void SetUp() override {
		DiskDeviceTest::SetUp();
		SetLogAreaEnd(engine, AreaEnd);
	}

	// A sparse card with the script's start time and the log written into the ring as the engine writes it.
	void insertLog(const Log& log, const Bytes& under = {}) {
		disk.reset();
		disk = std::make_unique<sim::SimulatedDisk>(simulated, AreaEnd, FlashBytes);
		disk->write(sim::diskproto::SD, 48, ScriptStartStamp());
		if (!under.empty())
			disk->write(sim::diskproto::SD, AreaStart, under);
		log.placeInRing(Ring,
		                [this](uint64_t pos, const Bytes& piece) { disk->write(sim::diskproto::SD, pos, piece); });
	}

	void collect(Device& device) { collector.attach(device); }
	void expectDelivered(const std::vector<LoggedFrame>& expected) { collector.expect(expected); }

	size_t scriptCommands(uint8_t command) const {
		size_t count = 0;
		for (const auto& message : simulated->received())
			count += message.kind == sim::HostMessage::Kind::Command && message.command == command;
		return count;
	}

	sim::SimulatedScript engine{simulated};
	FrameCollector collector;
};

struct LogCase {
	const char* name;
	uint64_t bytes;
};

// The last: the newest record lies just past the ring's start, so a read near the ring's end passes it.
const LogCase Logs[] = {{"unwrapped", 600 << 10}, {"wrapped", Ring + (600 << 10)}, {"wrapped just", Ring + 20000}};

TEST_F(DeviceZylReadTest, ProbeFindsTheOldestAndNewestRecord) {
	for (const auto& logCase : Logs) {
		SCOPED_TRACE(logCase.name);
		Log log;
		log.logFramesUntil(logCase.bytes);
		const bool wraps = log.size() > Ring;
		insertLog(log);
		auto& device = open();
		const auto kept = log.kept();

		ZylMetadata metadata;
		metadata.logAreaEnd = AreaEnd;
		ASSERT_TRUE(device.probeZyl(metadata, {}));
		EXPECT_EQ(metadata.overlapped, wraps);
		EXPECT_EQ(metadata.scriptStart, ScriptStart);
		EXPECT_EQ(metadata.firstOffset, kept.front().offset);
		ASSERT_TRUE(metadata.firstRecord);
		EXPECT_EQ(metadata.firstRecord->getTimestamp(), kept.front().ticks);
		EXPECT_EQ(metadata.lastOffset, kept.back().offset);
		ASSERT_TRUE(metadata.lastRecord);
		EXPECT_EQ(metadata.lastRecord->getTimestamp(), kept.back().ticks);
		EXPECT_EQ(metadata.dataEnd, wraps ? kept.front().offset : AreaStart + log.size());
		device.close();
	}
}

TEST_F(DeviceZylReadTest, TimePointFindsTheClosestRecord) {
	for (const auto& logCase : Logs) {
		SCOPED_TRACE(logCase.name);
		Log log;
		log.logFramesUntil(logCase.bytes);
		insertLog(log);
		auto& device = open();
		const auto kept = log.kept();
		ZylMetadata metadata;
		metadata.logAreaEnd = AreaEnd;
		ASSERT_TRUE(device.probeZyl(metadata, {}));

		const auto& middle = kept[kept.size() / 2];
		struct Lookup {
			const char* name;
			uint64_t time;
			const LoggedFrame& expected;
		};
		const Lookup lookups[] = {
		    {"before the oldest", kept.front().ticks - 1000, kept.front()},
		    {"the oldest", kept.front().ticks, kept.front()},
		    {"a record in the middle", middle.ticks, middle},
		    {"just after one", middle.ticks + TickStep / 3, middle},
		    {"just before one", middle.ticks - TickStep / 3, middle},
		    {"halfway to the next: the earlier", middle.ticks + TickStep / 2, middle},
		    {"the newest", kept.back().ticks, kept.back()},
		};
		for (const auto& lookup : lookups) {
			SCOPED_TRACE(lookup.name);
			uint64_t pos = 0;
			std::shared_ptr<Zyl> record;
			ASSERT_TRUE(device.findZylOffsetFromTimepoint(KovClock::time_point(KovClock::duration(lookup.time)), pos,
			                                              record, {}, metadata));
			EXPECT_EQ(pos, lookup.expected.offset);
			EXPECT_EQ(record->getTimestamp(), lookup.expected.ticks);
		}

		uint64_t pos = 7;
		std::shared_ptr<Zyl> record;
		const size_t before = events(Type::ParameterOutOfRange);
		EXPECT_FALSE(device.findZylOffsetFromTimepoint(KovClock::time_point(KovClock::duration(kept.back().ticks + 1)),
		                                               pos, record, {}, metadata));
		EXPECT_EQ(events(Type::ParameterOutOfRange), before + 1);
		EXPECT_EQ(pos, 7u);
		// Without metadata the log is probed first.
		ASSERT_TRUE(
		    device.findZylOffsetFromTimepoint(KovClock::time_point(KovClock::duration(middle.ticks)), pos, record, {}));
		EXPECT_EQ(pos, middle.offset);
		device.close();
	}
}

TEST_F(DeviceZylReadTest, ReadDeliversExactlyTheFramesOfEachWindow) {
	for (const auto& logCase : Logs) {
		SCOPED_TRACE(logCase.name);
		Log log;
		log.logFramesUntil(logCase.bytes);
		insertLog(log);
		auto& device = open();
		collect(device);
		const auto kept = log.kept();

		ASSERT_TRUE(device.readZyl({}));
		expectDelivered(kept);

		// A window in the middle, and one across the ring's end (the whole ring of an unwrapped log).
		const uint64_t acrossEnd = log.size() > Ring ? log.size() - log.size() % Ring : log.size() / 2;
		const auto nearOffset = [&](uint64_t offset) {
			return std::find_if(log.frames.begin(), log.frames.end(),
			                    [offset](const LoggedFrame& f) { return f.offset >= offset; })
			    ->ticks;
		};
		const uint64_t middle = kept[kept.size() / 3].ticks;
		ZylExtractionSettings settings;
		settings.filters = {{0xFFFF, middle + 1, middle + 300 * TickStep},
		                    {0xFFFF, nearOffset(acrossEnd) - 1000 * TickStep, nearOffset(acrossEnd) + 2000 * TickStep}};
		ASSERT_TRUE(device.readZyl(settings));
		auto expected = Between(kept, settings.filters[0].startTimestamp, settings.filters[0].endTimestamp);
		const auto second = Between(kept, settings.filters[1].startTimestamp, settings.filters[1].endTimestamp);
		expected.insert(expected.end(), second.begin(), second.end());
		expectDelivered(expected);
		device.close();
	}
}

TEST_F(DeviceZylReadTest, FiltersThatCannotBeReadAsGiven) {
	Log log;
	log.logFrames(3000);
	insertLog(log);
	auto& device = open();
	collect(device);
	const auto& frames = log.frames;

	// A window that ends before it starts is a warning only, and the next filter is read.
	ZylExtractionSettings settings;
	settings.filters = {{0xFFFF, frames[20].ticks, frames[10].ticks}, {0xFFFF, frames[30].ticks, frames[33].ticks}};
	ASSERT_TRUE(device.readZyl(settings));
	EXPECT_EQ(EventManager::GetInstance().count(EventFilter(Type::ParameterOutOfRange, APIEvent::Severity::Warning)),
	          1u);
	expectDelivered(Between(frames, frames[30].ticks, frames[33].ticks));

	// A start after the newest record fails the read, and the filters after it are not read.
	settings.filters = {{0xFFFF, frames.back().ticks + 1, frames.back().ticks + 10}, {}};
	const size_t before = events(Type::ZylTimestampNotFound);
	EXPECT_FALSE(device.readZyl(settings));
	EXPECT_EQ(events(Type::ZylTimestampNotFound), before + 1);
	expectDelivered({});
}

TEST_F(DeviceZylReadTest, AChunkReadIsTriedTenTimes) {
	Log log;
	log.logFrames(3000);
	insertLog(log);
	auto& device = open();
	collect(device);
	ZylMetadata metadata;
	metadata.logAreaEnd = AreaEnd;
	ASSERT_TRUE(device.probeZyl(metadata, {}));

	const auto warnings = [] {
		return EventManager::GetInstance().count(EventFilter(Type::FailedToRead, APIEvent::Severity::Warning));
	};
	// A sector answer one byte too long fails the chunk's read at once.
	disk->queueFaults(sim::DiskRequest::MemoryRead, std::vector<sim::DiskFault>(9, sim::DiskFault::Surplus(1)));
	ASSERT_TRUE(device.parseZyl(metadata, {}, {}));
	EXPECT_EQ(warnings(), 9u);
	expectDelivered(log.frames);

	// The tenth failure is an error (which this thread sees as one more warning), and the pass ends.
	disk->queueFaults(sim::DiskRequest::MemoryRead, std::vector<sim::DiskFault>(10, sim::DiskFault::Surplus(1)));
	EXPECT_FALSE(device.parseZyl(metadata, {}, {}));
	EXPECT_EQ(warnings(), 19u);
	expectDelivered({});
}

TEST_F(DeviceZylReadTest, TheReadStopsAtTheChunkThatPassesTheFiltersEnd) {
	Log log;
	log.logFramesUntil(600 << 10);
	insertLog(log);
	auto& device = open();
	collect(device);
	ZylMetadata metadata;
	metadata.logAreaEnd = AreaEnd;
	ASSERT_TRUE(device.probeZyl(metadata, {}));
	disk->clearRequests();

	// A window in the first of the log's ten chunks.
	ASSERT_TRUE(device.parseZyl(metadata, {}, {0xFFFF, log.frames[50].ticks, log.frames[60].ticks}));

	expectDelivered(Between(log.frames, log.frames[50].ticks, log.frames[60].ticks));
	uint64_t read = 0;
	for (const auto& request : disk->requests())
		read += request.kind == sim::DiskRequest::MemoryRead ? request.bytes : 0;
	// One chunk and the search's blocks; the rest of the log is not read.
	EXPECT_LT(read, 2 * 0x10000u);
}

TEST_F(DeviceZylReadTest, AScriptIsStoppedForTheReadOnlyWhenAsked) {
	Log log;
	log.logFrames(500);
	insertLog(log);
	auto& device = open();
	ASSERT_TRUE(device.startScript(Disk::MemoryType::SD));

	struct Case {
		const char* name;
		bool stopScript;
		uint64_t start; // after the newest record: the read fails after the stop
		size_t stopsAndStarts;
	};
	const Case cases[] = {
	    {"asked", true, 0, 1},
	    {"asked, failing", true, log.frames.back().ticks + 1, 1},
	    {"not asked", false, 0, 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		simulated->clearReceived();
		ZylExtractionSettings settings;
		settings.stopScriptDuringRead = c.stopScript;
		settings.filters = {{0xFFFF, c.start, UINT64_MAX}};
		EXPECT_EQ(device.readZyl(settings), c.start == 0);
		EXPECT_EQ(scriptCommands(sim::script::Stop), c.stopsAndStarts);
		EXPECT_EQ(scriptCommands(sim::script::Start), c.stopsAndStarts);
		EXPECT_TRUE(engine.running());
		EXPECT_FALSE(device.isOnline());
	}
}

// Records left by an earlier script, stamped before this one started, are no current data unless asked for.
TEST_F(DeviceZylReadTest, RecordsOfAnEarlierScriptEndTheLog) {
	Log old;
	old.logFrames(20000, 100, 0x400, false);
	ASSERT_LT(old.frames.back().ticks, ScriptStart);
	Log current;
	current.logFrames(6000);
	insertLog(current, Bytes(old.writer.bytes().begin(), old.writer.bytes().end()));
	auto& device = open();
	collect(device);

	ZylMetadata metadata;
	metadata.logAreaEnd = AreaEnd;
	ASSERT_TRUE(device.probeZyl(metadata, {}));
	EXPECT_FALSE(metadata.overlapped);
	EXPECT_EQ(metadata.lastOffset, current.frames.back().offset + AreaStart);
	EXPECT_EQ(metadata.dataEnd, AreaStart + current.size());
	ASSERT_TRUE(device.readZyl({}));
	expectDelivered(current.frames);

	ZylExtractionSettings older;
	older.includeOlderRecords = true;
	ZylMetadata withOlder;
	withOlder.logAreaEnd = AreaEnd;
	ASSERT_TRUE(device.probeZyl(withOlder, older));
	EXPECT_EQ(withOlder.lastOffset, AreaStart + old.frames.back().offset);
}

// The newest-record bisection's first probe lands on a pad: written data, so the search goes on above it.
TEST_F(DeviceZylReadTest, APadUnderTheProbeIsWrittenData) {
	Log log;
	log.logFrames(Ring / 2 / 32, FirstTicks, 0, false);
	log.writer.append(sim::zylPad());
	log.logFrames(2000, log.frames.back().ticks + TickStep, 0, false);
	ASSERT_EQ(log.frames[Ring / 2 / 32].offset, Ring / 2 + 32);
	insertLog(log);
	auto& device = open();

	ZylMetadata metadata;
	metadata.logAreaEnd = AreaEnd;
	ASSERT_TRUE(device.probeZyl(metadata, {}));
	EXPECT_EQ(metadata.lastOffset, AreaStart + log.frames.back().offset);
	EXPECT_EQ(metadata.lastRecord->getTimestamp(), log.frames.back().ticks);
}

// Data that fills the last bisection window to its end: the newest record is the window's last.
TEST_F(DeviceZylReadTest, DataThatFillsTheLastWindow) {
	Log log;
	log.logFrames(Ring / 2 / 32, FirstTicks, 0, false);
	ASSERT_EQ(log.size(), Ring / 2);
	insertLog(log);
	auto& device = open();

	ZylMetadata metadata;
	metadata.logAreaEnd = AreaEnd;
	ASSERT_TRUE(device.probeZyl(metadata, {}));
	EXPECT_EQ(metadata.lastOffset, AreaStart + log.frames.back().offset);
	EXPECT_EQ(metadata.dataEnd, AreaStart + Ring / 2);
}

// On a card read raw by disk extraction, the log area lies in the log file on the card's FAT volume: the read finds
// the file and reads the ring inside it.
using CardLogReadTest = DiskDeviceTest<CardModel>;

TEST_F(CardLogReadTest, ReadsTheRingInsideTheLogFile) {
	constexpr uint64_t SmallRing = 0x10000;
	Log log;
	log.logFramesUntil(SmallRing + 20000);
	Bytes file(AreaStart + SmallRing, 0);
	const Bytes stamp = ScriptStartStamp();
	std::copy(stamp.begin(), stamp.end(), file.begin() + 48);
	log.placeInRing(SmallRing, [&file](uint64_t pos, const Bytes& piece) {
		std::copy(piece.begin(), piece.end(), file.begin() + static_cast<std::ptrdiff_t>(pos));
	});
	auto image = sim::FatImage::Make({32, 112 << 20, 0, true, {}, {{"LOG_DATA.ZYL", std::move(file)}}});
	ASSERT_TRUE(image);
	insertCard(image->bytes());
	sim::SimulatedScript engine(simulated);
	SetLogAreaEnd(engine, AreaStart + SmallRing);
	auto& device = open();
	FrameCollector collector;
	collector.attach(device);

	EXPECT_TRUE(device.readZyl({}));
	collector.expect(log.kept(SmallRing));
	EXPECT_EQ(device.diskReadDriver->positionOffset, image->filePosition("LOG_DATA.ZYL"));
}

// A ring of records in no order, broken messages, pads and free slots: every search and read ends, a position found
// lies in the log area, and a read delivers nothing past its window.
TEST_F(DeviceZylReadTest, AScrambledLogEndsEverySearch) {
	for (uint32_t seed : {1u, 2u, 3u}) {
		SCOPED_TRACE(seed);
		std::mt19937 random(seed);
		Log log;
		while (log.size() < Ring) {
			// Free slots amid the data for the first seed only: the parser stops at them.
			const uint32_t pick = random() % (seed == 1 ? 10 : 8);
			if (pick < 6) {
				sim::CanRecord frame;
				frame.arbitrationId = random() & 0x7FF;
				frame.data = {uint8_t(random())};
				frame.ticks = ScriptStart - 100000 + random() % 10000000;
				ASSERT_TRUE(log.writer.logFrame(frame));
			} else if (pick == 6) {
				const auto message = sim::zyl0D(uint8_t(random() % 128), 0, 0, Bytes(100, 0x5A));
				log.writer.append(message[random() % message.size()]);
			} else if (pick == 7) {
				log.writer.append(sim::zylPad());
			} else {
				log.writer.append(Bytes(32, 0));
			}
		}
		insertLog(log);
		auto& device = open();
		collect(device);

		ZylMetadata metadata;
		metadata.logAreaEnd = AreaEnd;
		if (device.probeZyl(metadata, {})) {
			for (uint64_t time : {ScriptStart, ScriptStart + 5000000, ScriptStart + 20000000}) {
				uint64_t pos = 0;
				std::shared_ptr<Zyl> record;
				if (device.findZylOffsetFromTimepoint(KovClock::time_point(KovClock::duration(time)), pos, record, {},
				                                      metadata)) {
					EXPECT_GE(pos, AreaStart);
					EXPECT_LT(pos, AreaEnd);
				}
			}
		}
		ZylExtractionSettings settings;
		settings.includeOlderRecords = seed % 2 == 0;
		settings.filters = {{0xFFFF, 0, ScriptStart + 3000000}};
		device.readZyl(settings);
		for (const auto& frame : collector.take())
			EXPECT_LE(frame->timestamp, settings.filters[0].endTimestamp * 25);
		device.close();
	}
}

} // namespace
} // namespace velnor::test
