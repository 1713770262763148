// The device's log-record helpers against a simulated device whose SD card
// holds a log area (64 KiB from 96 MiB on) and whose script engine states
// where the area ends.

#include "test/doubles/simscript.h"
#include "test/doubles/simzyl.h"
#include "test/velnor/device/diskmodel.h"
#include "velnor/communication/message/canmessage.h"

#include <mutex>

namespace velnor::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Type = APIEvent::Type;
using sim::DiskFault;
using sim::DiskRequest;

constexpr uint64_t AreaStart = ZylLogAreaStart;
// The first byte past the area, which is 128 sectors long.
constexpr uint64_t AreaEnd = AreaStart + 0x10000;

// Every byte of the area tells its place, so a misplaced byte shows.
Bytes PatternedCard() {
	Bytes card(AreaEnd, 0);
	// Times seven alone would repeat every 256 bytes. The second term shifts each repeat: offset 0
	// holds 0, offset 256 holds 1 and offset 512 holds 2, so data from a wrong sector does not
	// match.
	for (uint64_t i = AreaStart; i < AreaEnd; i++)
		card[i] = static_cast<uint8_t>((i - AreaStart) * 7 + (i - AreaStart) / 251);
	return card;
}

// Metadata that states only the area's end. Passing it spares the helpers the question to the
// script engine, and other values of `end` produce broken areas.
ZylMetadata Area(uint64_t end = AreaEnd) {
	ZylMetadata metadata;
	metadata.logAreaEnd = end;
	return metadata;
}

class DeviceZylTest : public DiskDeviceTest<MemoryModel> {
protected:
	void SetUp() override {
		DiskDeviceTest::SetUp();
		// The status names the last sector inside the area, not the first one after it, hence the
		// minus one.
		setLastSector(AreaEnd / 512 - 1);
	}

	// Writes the sector in little-endian order into status bytes 24 to 27: 0x3FFFFF becomes FF FF
	// 3F 00.
	void setLastSector(uint32_t sector) {
		engine.setStatus([sector](Bytes& status) {
			for (size_t i = 0; i < 4; i++)
				status[24 + i] = static_cast<uint8_t>(sector >> (8 * i));
		});
	}

	// Reads the simulated card directly, past the device and its read driver.
	Bytes cardAt(uint64_t position, size_t size) const { return disk->read(sim::diskproto::SD, position, size); }

	sim::SimulatedScript engine{simulated};
};

TEST_F(DeviceZylTest, DiskSizeComesFromTheScriptStatus) {
	// One empty sector: the size expected below cannot come from the card's contents or length.
	insertCard(Bytes(512, 0));
	auto& device = open();
	ASSERT_TRUE(device.startScript(Disk::MemoryType::SD));
	EXPECT_EQ(device.getZylDiskSize(), AreaEnd);
	EXPECT_TRUE(engine.running());

	// Stopped, the engine is started for the question and stopped again.
	ASSERT_TRUE(device.stopScript());
	// (0x3FFFFF + 1) * 512 = 0x80000000, a size that no longer fits a signed 32-bit number.
	setLastSector(0x3FFFFF);
	EXPECT_EQ(device.getZylDiskSize(), 0x80000000u);
	EXPECT_FALSE(engine.running());
	EXPECT_EQ(engine.startedFrom(), sim::diskproto::SD);

	// A last sector of 0 would end the area at byte 512, far before its start, and 0xFFFFFFFF plus
	// one wraps to 0 in 32 bits. Both must give no size and one event each.
	for (uint32_t sector : {0u, 0xFFFFFFFFu}) {
		SCOPED_TRACE(sector);
		setLastSector(sector);
		const size_t before = events(Type::FailedToRead);
		EXPECT_FALSE(device.getZylDiskSize());
		EXPECT_EQ(events(Type::FailedToRead), before + 1);
	}
}

TEST_F(DeviceZylTest, RingReadsFoldAndWrapAtTheAreasEnd) {
	const Bytes card = PatternedCard();
	insertCard(card);
	auto& device = open();
	const auto area = [&](uint64_t position, size_t size) {
		return Bytes(card.begin() + static_cast<std::ptrdiff_t>(position),
		             card.begin() + static_cast<std::ptrdiff_t>(position + size));
	};

	Bytes into(0x100);
	// The read begins 0x80 bytes before the end, so its second half has to come from the area's
	// start.
	EXPECT_EQ(device.zylReadLogicalDisk(AreaStart + 0xFF80, into.data(), 0x100, Area()), 0x100u);
	Bytes expected = area(AreaStart + 0xFF80, 0x80);
	const Bytes fromStart = area(AreaStart, 0x80);
	expected.insert(expected.end(), fromStart.begin(), fromStart.end());
	EXPECT_EQ(into, expected);

	// Without metadata the end comes from the script status.
	EXPECT_EQ(device.zylReadLogicalDisk(AreaStart - 0x1000, into.data(), 0x100, std::nullopt), 0x100u);
	EXPECT_EQ(into, area(AreaEnd - 0x1000, 0x100));

	Bytes whole(0x20000);
	// Twice the area is asked for, but no byte is delivered twice: the result stops at 0x10000 and
	// the second half of the buffer does not count.
	EXPECT_EQ(device.zylReadLogicalDisk(AreaStart, whole.data(), whole.size(), Area()), 0x10000u);
	EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 0x10000), area(AreaStart, 0x10000));
}

// A first part that comes back short ends the read there: nothing of the area's start follows unread bytes.
TEST_F(DeviceZylTest, ShortFirstPartIsTheWholeResult) {
	const Bytes card = PatternedCard();
	insertCard(card);
	auto& device = open();
	// Drops the requests made while opening, so the check at the end sees only those of the read
	// under test.
	disk->clearRequests();
	// The first memory read is answered in full and the second is cut short, which breaks off the
	// part before the area's end.
	disk->queueFaults(DiskRequest::MemoryRead, {DiskFault::Normal(), DiskFault::Short(16)});
	Bytes into(0x1000, 0xEE);
	// 0x800 bytes lie before the end and 0x800 would follow from the start. The count must hold at
	// least the first full sector but less than the whole first part.
	const auto got = device.zylReadLogicalDisk(AreaEnd - 0x800, into.data(), 0x1000, Area());
	ASSERT_TRUE(got);
	EXPECT_GE(*got, 512u);
	EXPECT_LT(*got, 0x800u);
	EXPECT_EQ(Bytes(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(*got)),
	          Bytes(card.begin() + static_cast<std::ptrdiff_t>(AreaEnd - 0x800),
	                card.begin() + static_cast<std::ptrdiff_t>(AreaEnd - 0x800 + *got)));
	for (const auto& request : disk->requests())
		EXPECT_NE(request.sector, AreaStart / 512) << "the area's start was read";
}

TEST_F(DeviceZylTest, AnAreaThatEndsAtItsStartIsRefused) {
	auto& device = open();
	Bytes into(32);
	const size_t before = events(Type::FailedToRead);
	// An end equal to the start leaves an area of no length, and an end of 0 lies before the
	// start. Each is refused with an event of its own.
	EXPECT_FALSE(device.zylReadLogicalDisk(AreaStart, into.data(), 32, Area(AreaStart)));
	EXPECT_FALSE(device.zylReadLogicalDisk(AreaStart, into.data(), 32, Area(0)));
	EXPECT_EQ(events(Type::FailedToRead), before + 2);
}

TEST_F(DeviceZylTest, StepsBackToTheLastRecordBeforeAPosition) {
	Bytes card(AreaEnd, 0);
	const Bytes early = sim::zyl0B(0, 0, Bytes(24, 1));
	const Bytes atWindowStart = sim::zylStatus(0x03, 5);
	std::copy(early.begin(), early.end(), card.begin() + AreaStart + 0x20);
	std::copy(atWindowStart.begin(), atWindowStart.end(), card.begin() + AreaStart + 0x5000);
	insertCard(card);
	auto& device = open();
	ZylParser parser(device.report);

	std::shared_ptr<Zyl> record;
	uint64_t position = AreaStart + 0x3000;
	// `position` is both input and output: the search starts below it and leaves the found
	// record's place in it. From +0x3000 the nearest record down is at +0x20, as the one at
	// +0x5000 lies above.
	ASSERT_TRUE(device.findPreviousRecordWithTimestamp(record, position, parser, Area()));
	EXPECT_EQ(position, AreaStart + 0x20);
	EXPECT_EQ(record->type, Zyl::Type::AA0B);

	// The window's first slot counts.
	position = AreaStart + 0x6000;
	ASSERT_TRUE(device.findPreviousRecordWithTimestamp(record, position, parser, Area()));
	EXPECT_EQ(position, AreaStart + 0x5000);

	// From the area's start, the walk goes on at its end.
	position = AreaStart + 0x20;
	// The record at +0x20 itself does not count, because the search looks strictly before the
	// position. Nothing lies lower, so it wraps and finds +0x5000.
	ASSERT_TRUE(device.findPreviousRecordWithTimestamp(record, position, parser, Area()));
	EXPECT_EQ(position, AreaStart + 0x5000);
}

TEST_F(DeviceZylTest, AnAreaWithoutRecordsEndsTheWalk) {
	insertCard(Bytes(AreaEnd, 0));
	auto& device = open();
	ZylParser parser(device.report);
	std::shared_ptr<Zyl> record;
	uint64_t position = AreaEnd;
	const size_t before = events(Type::ZylMaxReadAttemptsReached);
	// In an empty ring the walk could circle for ever. It gives up with an event instead and
	// leaves the caller's position as it was.
	EXPECT_FALSE(device.findPreviousRecordWithTimestamp(record, position, parser, Area()));
	EXPECT_EQ(events(Type::ZylMaxReadAttemptsReached), before + 1);
	EXPECT_EQ(position, AreaEnd);
}

TEST_F(DeviceZylTest, LoggedMessagesReachTheCallbacksOnTheCallersThread) {
	auto& device = open();
	std::mutex mutex;
	std::vector<std::shared_ptr<Message>> delivered;
	const auto caller = std::this_thread::get_id();
	bool onCaller = true;
	device.com->addMessageCallback(std::make_shared<MessageCallback>(
	    MessageFilter(Network::NetID::DWCAN_01), [&](std::shared_ptr<Message> message) {
		    std::lock_guard lock(mutex);
		    // Other kinds of message can match the network filter as well, and they would upset
		    // the count.
		    if (message->type != Message::Type::Frame)
			    return;
		    onCaller = onCaller && std::this_thread::get_id() == caller;
		    delivered.push_back(std::move(message));
	    }));

	sim::ZylLogWriter writer;
	for (uint32_t id : {0x10u, 0x20u}) {
		sim::CanRecord frame;
		frame.arbitrationId = id;
		frame.data = {1, 2, 3};
		frame.ticks = 1000 * id;
		ASSERT_TRUE(writer.logFrame(frame));
	}
	ZylParser parser(device.report);
	// The preset has to be chosen before parsing. A parser without it is refused at the end of
	// this test.
	parser.useMessagePreset();
	ASSERT_TRUE(parser.parseBytes(writer.bytes().data(), writer.bytes().size()));
	ASSERT_TRUE(device.dispatchZylMessages(parser));

	// Taken only after the dispatch: the callbacks run on this same thread and lock the mutex
	// themselves, and a std::mutex must not be locked twice by one thread.
	std::lock_guard lock(mutex);
	ASSERT_EQ(delivered.size(), 2u);
	EXPECT_TRUE(onCaller);
	EXPECT_EQ(static_cast<const CANMessage&>(*delivered[1]).arbitrationId, 0x20u);
	// A log tick is 25 units of the message timestamp: 32 * 1000 ticks become 800000.
	EXPECT_EQ(delivered[1]->timestamp, 0x20u * 1000 * 25);

	ZylParser unpreset(device.report);
	const size_t before = events(Type::ZylByteParseFailure);
	EXPECT_FALSE(device.dispatchZylMessages(unpreset));
	EXPECT_EQ(events(Type::ZylByteParseFailure), before + 1);
}

// A card with one four-record message at +0x100 (stamped 5000) and a single record at +0x1A0 (stamped 77).
class DeviceZylSearchTest : public DeviceZylTest {
protected:
	void SetUp() override {
		DeviceZylTest::SetUp();
		Bytes card(AreaEnd, 0);
		Bytes packet(100, 0x33);
		// The timestamp sits in packet bytes 16 to 23, low byte first: 5000 is 0x1388, so byte 16
		// is 0x88 and byte 17 is 0x13.
		for (size_t i = 0; i < 8; i++)
			packet[16 + i] = static_cast<uint8_t>(uint64_t(5000) >> (8 * i));
		const auto message = sim::zyl0D(9, 0, 0, packet);
		// The four records fill the slots at +0x100, +0x120, +0x140 and +0x160. The slot at +0x180
		// stays empty, which the timestamp searches rely on.
		for (size_t i = 0; i < message.size(); i++)
			std::copy(message[i].begin(), message[i].end(), card.begin() + AreaStart + 0x100 + 32 * i);
		Bytes single(24, 0);
		single[16] = 77;
		const Bytes record = sim::zyl0B(0, 0, single);
		std::copy(record.begin(), record.end(), card.begin() + AreaStart + 0x1A0);
		insertCard(card);
	}
};

TEST_F(DeviceZylSearchTest, ConsecutiveStepsBackToItsFirst) {
	auto& device = open();
	ZylParser parser(device.report);
	std::shared_ptr<Zyl> found;
	// The message's fourth and last record, so the walk has three slots to go back.
	Bytes slot = cardAt(AreaStart + 0x160, 32);
	ASSERT_EQ(parser.getRecordFromBytes(slot.data(), slot.size(), found), ZylParser::RecordParseStatus::Consecutive);
	auto record = std::static_pointer_cast<ZylExtendedMessage>(found);
	uint64_t position = AreaStart + 0x160;
	// Record and position go in as a pair for the same slot and are both replaced. Index 0 and the
	// stamp 5000 show that the record is now the message's first.
	ASSERT_TRUE(device.findFirstExtendedZylFromConsecutive(record, position, parser, Area()));
	EXPECT_EQ(position, AreaStart + 0x100);
	EXPECT_EQ(record->index, 0);
	EXPECT_EQ(record->getTimestamp(), 5000u);
}

// Records of other messages between a message's records: stepped over on the way back to its first.
TEST_F(DeviceZylTest, ConsecutiveStepsBackOverInterleavedRecords) {
	Bytes packet(100, 0x44);
	// Clears the whole eight-byte stamp before setting its low byte, or the 0x44 fill would remain
	// in the upper bytes.
	std::fill(packet.begin() + 16, packet.begin() + 24, 0);
	packet[16] = 0x99;
	const auto message = sim::zyl0D(9, 0, 0, packet);
	const auto other = sim::zyl0D(3, 0, 0, Bytes(100, 0x55));
	// Slot 3 holds the first record of another message, with sequence 3. The walk back from slot 5
	// must not take it for the start of sequence 9, which is in slot 0.
	const std::vector<Bytes> slots{message[0], sim::zyl0B(0, 0, Bytes(24, 1)), message[1], other[0], message[2],
	                               message[3]};
	Bytes card(AreaEnd, 0);
	for (size_t i = 0; i < slots.size(); i++)
		std::copy(slots[i].begin(), slots[i].end(), card.begin() + static_cast<std::ptrdiff_t>(AreaStart + 32 * i));
	insertCard(card);
	auto& device = open();
	ZylParser parser(device.report);

	std::shared_ptr<Zyl> found;
	ASSERT_EQ(parser.getRecordFromBytes(slots[5].data(), 32, found), ZylParser::RecordParseStatus::Consecutive);
	auto record = std::static_pointer_cast<ZylExtendedMessage>(found);
	uint64_t position = AreaStart + 32 * 5;
	ASSERT_TRUE(device.findFirstExtendedZylFromConsecutive(record, position, parser, Area()));
	EXPECT_EQ(position, AreaStart);
	EXPECT_EQ(record->sequence, 9);
	EXPECT_EQ(record->getTimestamp(), 0x99u);
}

TEST_F(DeviceZylSearchTest, NearestTimestampAfterAndBefore) {
	auto& device = open();
	ZylParser parser(device.report);
	Bytes buffer;
	// The search starts at the message's third record, yet the stamp of the whole message is
	// expected.
	EXPECT_EQ(device.getZylTimestampOrAfter(parser, buffer, AreaStart + 0x140, AreaEnd - 512, Area()), 5000u);
	// From the empty slot at +0x180 the search forward meets the single record at +0x1A0, while
	// the search backward, two checks below, meets the message's last record and gives 5000.
	EXPECT_EQ(device.getZylTimestampOrAfter(parser, buffer, AreaStart + 0x180, AreaEnd - 512, Area()), 77u);
	EXPECT_EQ(device.getZylTimestampOrBefore(parser, buffer, AreaStart + 0x1E0, AreaStart, Area()), 77u);
	EXPECT_EQ(device.getZylTimestampOrBefore(parser, buffer, AreaStart + 0x180, AreaStart, Area()), 5000u);

	const size_t before = events(Type::ZylTimestampNotFound);
	// Only empty slots lie between these bounds, and the records before them must not be used.
	EXPECT_FALSE(device.getZylTimestampOrAfter(parser, buffer, AreaStart + 0x1C0, AreaStart + 0x200, Area()));
	EXPECT_EQ(events(Type::ZylTimestampNotFound), before + 1);
}

TEST_F(DeviceZylTest, WrappedWhenTheEndHoldsOlderRecordsOfTheScript) {
	Bytes card(AreaEnd, 0);
	const auto put = [&card](uint64_t at, const Bytes& record) {
		std::copy(record.begin(), record.end(), card.begin() + static_cast<std::ptrdiff_t>(at));
	};
	// The start is stamped 100 and the last sector 50: older data at the end is what a wrapped
	// ring looks like, provided that it belongs to the running script.
	put(AreaStart, sim::zylStatus(0x03, 100));
	put(AreaEnd - 512, sim::zylStatus(0x03, 50));
	insertCard(card);
	auto& device = open();
	const auto withStart = [](uint64_t scriptStart) {
		ZylMetadata metadata = Area();
		metadata.scriptStart = scriptStart;
		return metadata;
	};
	// The result is an optional, so comparing with true or false demands an answer, while
	// EXPECT_FALSE on the call itself demands that there is none. Here 50 lies after the script's
	// start at 10 and before 100, so the ring has wrapped.
	EXPECT_EQ(device.isZylOverlapped(withStart(10)), true);
	// The end's records are older than the script: left from an earlier one, not wrapped.
	EXPECT_EQ(device.isZylOverlapped(withStart(60)), false);

	// An empty last sector means that writing never got that far: a definite false, without an
	// event.
	disk->write(sim::diskproto::SD, AreaEnd - 512, Bytes(512, 0));
	EXPECT_EQ(device.isZylOverlapped(withStart(10)), false);
	// A pad at the end is written data but carries no time to compare, so no answer can be given.
	disk->write(sim::diskproto::SD, AreaEnd - 512, sim::zylPad());
	EXPECT_FALSE(device.isZylOverlapped(withStart(10)));
	EXPECT_EQ(events(Type::ZylBufferFormatError), 1u);

	// The area starts inside a message that its end broke off.
	disk->write(sim::diskproto::SD, AreaStart, sim::zyl0D(1, 0, 0, Bytes(72, 0))[1]);
	EXPECT_EQ(device.isZylOverlapped(withStart(10)), true);
	// With the start empty while the end still holds the pad, the log contradicts itself, and the
	// call gives no answer and a different event.
	disk->write(sim::diskproto::SD, AreaStart, Bytes(512, 0));
	// A device of its own: the read driver's cache still holds the block it read last.
	EXPECT_FALSE(open().isZylOverlapped(withStart(10)));
	EXPECT_EQ(events(Type::ZylBufferCorrupted), 1u);
}

} // namespace
} // namespace velnor::test
