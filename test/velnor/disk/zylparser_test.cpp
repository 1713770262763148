/*
 * Feeds hand-built log records to the parser and checks what it keeps, drops and reports. Bytes go
 * in through parseBytes, which collects whole records and holds the parts of an extended message
 * in a slot until the last one arrives. With the message preset on, extractMessagePackets then
 * turns the collected records into packets and empties the list. The parser keeps state between
 * calls, so many tests split one message over several calls or reuse a sequence number on purpose.
 * Damage inside the log costs only the message concerned and a warning, while a buffer that does
 * not begin with a record is refused.
 */
#include "test/doubles/simrecords.h"
#include "test/doubles/simzyl.h"
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/decoder.h"
#include "velnor/communication/message/canmessage.h"
#include "velnor/disk/zyl0b.h"
#include "velnor/disk/zylparser.h"

#include <gtest/gtest.h>
#include <memory>
#include <typeinfo>
#include <vector>

namespace velnor {
namespace {

using Bytes = std::vector<uint8_t>;
using Status = ZylParser::RecordParseStatus;
using EventType = APIEvent::Type;
using Severity = APIEvent::Severity;
using Event = std::pair<EventType, Severity>;
using sim::ZylRecord;

// Fills the packet with bytes counting up from `first`, then overwrites bytes 16 to 23 with the
// timestamp, low byte first. For 900, which is 0x384, byte 16 is 0x84 and byte 17 is 0x03. The
// size must be at least 24, or the second loop writes past the end.
Bytes PacketRecord(size_t size, uint64_t ticks, uint8_t first = 0x40) {
	Bytes packet(size);
	for (size_t i = 0; i < size; i++)
		packet[i] = static_cast<uint8_t>(first + i);
	for (size_t i = 0; i < 8; i++)
		packet[16 + i] = static_cast<uint8_t>(ticks >> (8 * i));
	return packet;
}

Bytes Join(const std::vector<ZylRecord>& records) {
	Bytes all;
	for (const auto& record : records)
		all.insert(all.end(), record.begin(), record.end());
	return all;
}

class ZylParserTest : public ::testing::Test {
protected:
	// Must stay declared before the parser, whose initializer asks it for a reporter; members are
	// built in the order of declaration.
	testing::ReportLog log;
	ZylParser parser{log.reporter()};

	bool parse(const Bytes& bytes) { return parser.parseBytes(bytes.data(), bytes.size()); }

	// For extractions that must succeed. Tests of a refused extraction call the parser directly,
	// since a false result here counts as a failure.
	std::vector<std::shared_ptr<Packet>> extract() {
		std::vector<std::shared_ptr<Packet>> packets;
		EXPECT_TRUE(parser.extractMessagePackets(packets));
		return packets;
	}

	std::vector<Zyl::Type> recordTypes() const {
		std::vector<Zyl::Type> types;
		for (const auto& record : parser.records)
			types.push_back(record->type);
		return types;
	}
};

TEST_F(ZylParserTest, BytesAfterTheLastWholeRecordAreNotRead) {
	Bytes buffer = sim::zylStatus(0x03, 77);
	// The filler is 0xAA, the byte that opens a record, so the tail looks like the start of
	// another one. It is too short to be complete, and the call still succeeds with the one whole
	// record.
	buffer.resize(40, 0xAA);
	EXPECT_TRUE(parse(buffer));
	ASSERT_EQ(parser.records.size(), 1u);
	EXPECT_EQ(parser.records[0]->getTimestamp(), 77u);
}

// Either a wrong first byte or an unknown type at the start makes parseBytes return false without
// an event. Damaged messages are handled the other way round, with a warning and a true result.
TEST_F(ZylParserTest, BufferThatStartsWithNoRecordIsRefused) {
	Bytes buffer = sim::zylStatus(0x03, 1);
	buffer[0] = 0x55;
	EXPECT_FALSE(parse(buffer));
	EXPECT_TRUE(parser.records.empty());

	Bytes unknownType = sim::zylStatus(0x03, 1);
	unknownType[1] = 0x10;
	EXPECT_FALSE(parse(unknownType));
	EXPECT_TRUE(log.events.empty());
}

TEST_F(ZylParserTest, DisabledTypesAreSkipped) {
	parser.enable03 = false;
	// Only the last of these four leaves a record: the first type is switched off, the pad carries
	// nothing, and the marker just sets a flag. None of them stops the parsing.
	const Bytes buffer = Join({sim::zylStatus(0x03, 1), sim::zylPad(), sim::zylMarker(0x0A), sim::zylStatus(0x04, 2)});
	EXPECT_TRUE(parse(buffer));
	EXPECT_EQ(recordTypes(), std::vector<Zyl::Type>{Zyl::Type::AA04});
	EXPECT_TRUE(parser.markerSeen);
	std::shared_ptr<Zyl> record;
	// Asked for a single record, the parser names the reason for skipping it and leaves the
	// pointer null.
	EXPECT_EQ(parser.getRecordFromBytes(buffer.data(), buffer.size(), record), Status::Disabled);
	EXPECT_EQ(record, nullptr);
}

// getRecordFromBytes decodes one record and only returns it: nothing is added to the parser's
// list, and even a Consecutive part without its First is decoded.
TEST_F(ZylParserTest, RecordAtAPositionIsDecodedAlone) {
	const auto message = sim::zyl0D(3, 0, 0, PacketRecord(72, 900));
	struct Case {
		Bytes bytes;
		Status status;
		bool built;
	};
	Bytes notRecord = sim::zylPad();
	notRecord[0] = 0;
	Bytes unsupported = sim::zylPad();
	unsupported[1] = 0x30;
	const Bytes longRecord = sim::zylStatus(0x6A, 1);
	const Case cases[] = {
	    {notRecord, Status::NotARecord, false},
	    {sim::zylPad(), Status::Pad, false},
	    {sim::zylMarker(0x01), Status::Marker, false},
	    {sim::zylMarker(0x0A), Status::Marker, false},
	    {unsupported, Status::UnsupportedType, false},
	    {Bytes(31, 0xAA), Status::InsufficientData, false},
	    {Bytes(longRecord.begin(), longRecord.end() - 1), Status::InsufficientData, false},
	    {longRecord, Status::Success, true},
	    {sim::zylStatus(0x08, 1), Status::Success, true},
	    {message[0], Status::Success, true},
	    {message[2], Status::Consecutive, true},
	};
	for (const auto& c : cases) {
		// Starts out pointing at a real record, so the null check below shows that every status
		// without a record clears the pointer instead of leaving the old one.
		std::shared_ptr<Zyl> record = std::make_shared<Zyl0B>(sim::zyl0B(0, 0, Bytes(24)).data());
		EXPECT_EQ(parser.getRecordFromBytes(c.bytes.data(), c.bytes.size(), record), c.status);
		EXPECT_EQ(record != nullptr, c.built);
	}
	std::shared_ptr<Zyl> consecutive;
	parser.getRecordFromBytes(message[2].data(), 32, consecutive);
	const auto& part = static_cast<const ZylExtendedMessage&>(*consecutive);
	// The third record of the message has index 2, as indexes count from 0, and it carries the
	// sequence number 3 given when the message was made.
	EXPECT_EQ(part.index, 2);
	EXPECT_EQ(part.sequence, 3);
	EXPECT_TRUE(parser.records.empty());
}

TEST_F(ZylParserTest, ExtendedMessageMovesToRecordsWhenComplete) {
	const auto message = sim::zyl0D(0, 0, 0, PacketRecord(72, 5));
	// The 72-byte packet takes three records. With two of them parsed the list stays empty, and
	// the third, arriving in a later call, releases all three together.
	EXPECT_TRUE(parse(Join({message[0], message[1]})));
	EXPECT_TRUE(parser.records.empty());
	EXPECT_TRUE(parse(message[2]));
	EXPECT_EQ(parser.records.size(), 3u);
	EXPECT_TRUE(log.events.empty());
}

// One garbled message must not end the read: it is dropped with a warning and what follows is parsed.
TEST_F(ZylParserTest, FailedChecksAreDroppedWithAWarning) {
	auto message = sim::zyl0D(0, 0, 0, PacketRecord(72, 5));
	// One flipped bit in the last part fails the check of the whole message, so its two intact
	// records are dropped too. That makes one warning for the message and one for the single
	// frame, and only the record stamped 7 is left.
	message[2][8] ^= 1;
	Bytes frame = sim::zyl0B(0, 0, PacketRecord(24, 6));
	frame[10] ^= 1;
	const Bytes good = sim::zyl0B(0, 0, PacketRecord(24, 7));
	EXPECT_TRUE(parse(Join({message[0], message[1], message[2], frame, good})));
	ASSERT_EQ(parser.records.size(), 1u);
	EXPECT_EQ(parser.records[0]->getTimestamp(), 7u);
	EXPECT_EQ(log.events, (std::vector<Event>{{EventType::ZylBufferCorrupted, Severity::Warning},
	                                           {EventType::ZylBufferCorrupted, Severity::Warning}}));
}

TEST_F(ZylParserTest, TwoRecordMessageIsNotChecked) {
	auto message = sim::zyl0D(0, 0, 0, PacketRecord(40, 5));
	ASSERT_EQ(message.size(), 2u);
	// The same kind of change makes a three-record message fail its check. In a message of two
	// records it goes unnoticed: both are kept, so a caller cannot take their arrival as proof
	// that the contents are intact.
	message[1][29] ^= 0xFF;
	EXPECT_TRUE(parse(Join(message)));
	EXPECT_EQ(parser.records.size(), 2u);
}

TEST_F(ZylParserTest, SequenceErrorsDropTheMessageAndParsingGoesOn) {
	const auto lone = sim::zyl0D(4, 0, 0, PacketRecord(72, 5));
	// A Consecutive record whose First was never seen belongs to no open slot. It is dropped with
	// a warning and the call still returns true.
	EXPECT_TRUE(parse(lone[1]));
	EXPECT_EQ(log.events, (std::vector<Event>{{EventType::ZylExtendedMessageError, Severity::Warning}}));
	// Cleared between the steps so that each comparison covers only the events of its own step.
	log.events.clear();

	// A new First while the slot is open: the old message goes, the new one takes the slot.
	const auto replaced = sim::zyl0D(4, 0, 0, PacketRecord(72, 6));
	const auto replacing = sim::zyl0D(4, 0, 0, PacketRecord(72, 7));
	EXPECT_TRUE(parse(Join({replaced[0], replacing[0], replacing[1], replacing[2]})));
	EXPECT_EQ(log.events, (std::vector<Event>{{EventType::ZylExtendedMessageError, Severity::Warning}}));
	ASSERT_EQ(parser.records.size(), 3u);
	// Stamp 7 belongs to the replacing message, so the three records are its own and none is left
	// from the one stamped 6.
	EXPECT_EQ(parser.records[0]->getTimestamp(), 7u);

	// A skipped index.
	log.events.clear();
	// A 100-byte packet takes four records, with indexes 0 to 3; index 1 is left out below.
	const auto skipping = sim::zyl0D(4, 0, 0, PacketRecord(100, 8));
	EXPECT_TRUE(parse(Join({skipping[0], skipping[2], skipping[3]})));
	EXPECT_EQ(log.events.size(), 2u); // the index 2 record, then the orphaned index 3
	// Still the three records of the step before, so nothing of the broken message got through.
	EXPECT_EQ(parser.records.size(), 3u);
}

TEST_F(ZylParserTest, OneRecordMessageCompletesAtOnce) {
	parser.useMessagePreset();
	const auto keyed = sim::zyl0F(0, 5, 1234, Bytes(14, 0x33));
	ASSERT_EQ(keyed.size(), 1u);
	const Bytes after = sim::zyl0B(0, 5, PacketRecord(24, 1235));
	// The same record is given twice, with the same sequence number. If the first had left its
	// slot open, the second would count as a new First on an open slot and cause a warning.
	EXPECT_TRUE(parse(Join({keyed[0], keyed[0], after})));
	EXPECT_EQ(recordTypes(), (std::vector<Zyl::Type>{Zyl::Type::AA0F, Zyl::Type::AA0F, Zyl::Type::AA0B}));
	// All three messages are on network 5 with stamps 1234 and 1235, inside the range of 0 to
	// 2000, so the filter drops none.
	parser.readFilter = std::make_shared<ZylMessageReadFilter>(ZylMessageReadFilter{5, 0, 2000});
	const auto packets = extract();
	ASSERT_EQ(packets.size(), 3u);
	EXPECT_EQ(packets[0]->data, Bytes(14, 0x33));
	EXPECT_TRUE(log.events.empty());
}

// Indexes start at 0, so a count of 513 would need index 512, which nine bits cannot hold, and 257
// would need 256, which one byte cannot hold. Such a First gets one warning and is dropped without
// waiting for parts that cannot come, and the frame after it is still parsed.
TEST_F(ZylParserTest, CountsNoRecordCanCompleteAreRefused) {
	struct Case {
		const char* name;
		ZylRecord first;
	};
	auto zero = sim::zyl0D(1, 0, 0, PacketRecord(72, 1))[0];
	zero[6] = zero[7] = 0;
	auto wide = sim::zyl0D(1, 0, 0, PacketRecord(72, 1))[0];
	// The count is stored low byte first, so 01 02 reads as 0x0201, which is 513.
	wide[6] = 0x01; // 513: the 9-bit index reaches 511
	wide[7] = 0x02;
	auto beyondByte = sim::zyl0E(1, 0, 0, PacketRecord(72, 1))[0];
	beyondByte[6] = 0x01; // 257: the index byte reaches 255
	beyondByte[7] = 0x01;
	auto huge = sim::zyl0E(1, 0, 0, PacketRecord(72, 1))[0];
	huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;
	for (const auto& c : {Case{"zero", zero}, Case{"0D 513", wide}, Case{"0E 257", beyondByte}, Case{"huge", huge}}) {
		SCOPED_TRACE(c.name);
		log.events.clear();
		const auto next = sim::zyl0B(0, 0, PacketRecord(24, 2));
		EXPECT_TRUE(parse(Join({c.first, next})));
		EXPECT_EQ(log.events, (std::vector<Event>{{EventType::ZylExtendedMessageError, Severity::Warning}}));
		// The slot stays free: a message of the same sequence completes.
		const auto message = sim::zyl0D(1, 0, 0, PacketRecord(72, 3));
		EXPECT_TRUE(parse(Join(message)));
	}
}

TEST_F(ZylParserTest, InterleavedSequencesCompleteInTheirOwnSlots) {
	parser.useMessagePreset();
	const Bytes a = PacketRecord(100, 10, 0x10);
	const Bytes b = PacketRecord(100, 11, 0x90);
	const auto first = sim::zyl0D(7, 0, 0, a);
	const auto second = sim::zyl0D(8, 5, 0, b);
	std::vector<ZylRecord> mixed;
	// Both packets are 100 bytes long and so have the same number of records, which lets one index
	// run over both. Records of sequence 7 and 8 alternate, so each message is still open when a
	// part of the other arrives.
	for (size_t i = 0; i < first.size(); i++) {
		mixed.push_back(first[i]);
		mixed.push_back(second[i]);
	}
	EXPECT_TRUE(parse(Join(mixed)));
	const auto packets = extract();
	ASSERT_EQ(packets.size(), 2u);
	// Compares just the 100 bytes that were written and makes no claim about the length of the
	// packet's data.
	EXPECT_EQ(Bytes(packets[0]->data.begin(), packets[0]->data.begin() + 100), a);
	EXPECT_EQ(Bytes(packets[1]->data.begin(), packets[1]->data.begin() + 100), b);
	EXPECT_EQ(packets[1]->network.getNetID(), Network::NetID::DWCAN_02);
	EXPECT_TRUE(log.events.empty());
}

TEST_F(ZylParserTest, ExtractionNeedsTheMessagePreset) {
	EXPECT_TRUE(parse(sim::zyl0B(0, 0, PacketRecord(24, 1))));
	std::vector<std::shared_ptr<Packet>> packets;
	EXPECT_FALSE(parser.extractMessagePackets(packets));
	EXPECT_EQ(log.events, (std::vector<Event>{{EventType::ParameterOutOfRange, Severity::Error}}));
	// A refused extraction leaves the records in place, so the caller can correct the settings and
	// try again without parsing anew.
	EXPECT_EQ(parser.records.size(), 1u);

	parser.useMessagePreset();
	// Enabling one more type on top of the preset is enough to be refused again, so the preset
	// must hold unchanged when the packets are extracted.
	parser.enable6A = true;
	EXPECT_FALSE(parser.extractMessagePackets(packets));
	parser.enable6A = false;
	EXPECT_TRUE(parser.extractMessagePackets(packets));
	// One packet in all, so the two refused attempts added nothing to the vector. Success, unlike
	// refusal, empties the record list.
	EXPECT_EQ(packets.size(), 1u);
	EXPECT_TRUE(parser.records.empty());
}

TEST_F(ZylParserTest, FilterKeepsMatchingMessagesInLogOrder) {
	parser.useMessagePreset();
	sim::ZylLogWriter writer;
	writer.append(sim::zyl0B(0, 5, PacketRecord(24, 100)));
	writer.append(sim::zyl0B(0, 6, PacketRecord(24, 101)));
	writer.append(sim::zyl0D(0, 0, 5, PacketRecord(72, 102)));
	writer.append(sim::zyl0E(0, 0, 5, PacketRecord(72, 103)));
	writer.append(sim::zyl0F(0, 5, 104, Bytes(60, 1)));
	writer.append(sim::zyl0F(1, 0xFFFF, 105, Bytes(60, 2)));
	writer.append(sim::zyl0B(0, 5, PacketRecord(24, 900)));
	// Reads the whole log with a new parser for each filter, so no records or slots carry over
	// from the filter before. The result names each packet by one number, in the order of
	// extraction.
	const auto stamps = [&](ZylMessageReadFilter filter) {
		ZylParser reading(log.reporter());
		reading.useMessagePreset();
		reading.readFilter = std::make_shared<ZylMessageReadFilter>(filter);
		EXPECT_TRUE(reading.parseBytes(writer.bytes().data(), writer.bytes().size()));
		std::vector<std::shared_ptr<Packet>> packets;
		EXPECT_TRUE(reading.extractMessagePackets(packets));
		std::vector<size_t> sizes;
		// The frame stamped 900 would show up as 132, the low byte of 0x384, if the time range let
		// it through.
		for (const auto& packet : packets)
			sizes.push_back(packet->data.size() == 24 ? packet->data[16] : packet->data.size());
		return sizes;
	};
	// 0x0B packets by their timestamp byte, longer ones by their size: 72 (0x0D), 98 (0x0E), 66 (0x0F).
	EXPECT_EQ(stamps({5, 0, 500}), (std::vector<size_t>{100, 72, 98, 66}));
	// The value 0xFFFF selects every network, which adds the frame on network 6, stamped 101. The
	// message stamped 105, itself logged with 0xFFFF, is in none of the lists.
	EXPECT_EQ(stamps({0xFFFF, 0, 500}), (std::vector<size_t>{100, 101, 72, 98, 66}));
	// Both ends of the range count: the messages stamped exactly 102 and 104 are kept.
	EXPECT_EQ(stamps({5, 102, 104}), (std::vector<size_t>{72, 98, 66}));
	EXPECT_TRUE(log.events.empty());
}

// Whatever the offset at which a read's chunks are cut, inside a long record included, the records are those of
// the unsplit log.
TEST_F(ZylParserTest, ChunkBoundariesAnywhereGiveTheSameRecords) {
	sim::ZylLogWriter writer;
	writer.append(sim::zyl0B(0, 0, PacketRecord(24, 1)));
	writer.append(sim::zylStatus(0x6A, 2));
	writer.append(sim::zyl0D(0, 0, 0, PacketRecord(100, 3)));
	writer.append(sim::zylStatus(0x6A, 4));
	writer.append(sim::zylStatus(0x05, 5));
	// Hides the fixture's event log of the same name, which is why the events are reached through
	// `this` below.
	const Bytes& log = writer.bytes();
	// The first frame takes 32 bytes, so the long 0x6A record of 512 bytes begins here.
	const size_t firstLong = 32;
	// The preset leaves out 0x6A, so the second pass cuts inside a record that is being skipped.
	// The parser must remember how much of it is still to come, or the rest would be read as
	// records.
	for (bool messagesOnly : {false, true}) {
		ZylParser whole(this->log.reporter());
		if (messagesOnly)
			whole.useMessagePreset();
		ASSERT_TRUE(whole.parseBytes(log.data(), log.size()));
		// Cuts run from 32 to 672. Up to 544 they fall in the long record, and from there in the
		// four records of the extended message. Both limits lie on a record boundary, so clean
		// cuts are covered as well.
		for (size_t cut = firstLong; cut <= firstLong + 512 + 4 * 32; cut++) {
			SCOPED_TRACE(::testing::Message() << "cut at " << cut << (messagesOnly ? ", messages" : ""));
			ZylParser split(this->log.reporter());
			if (messagesOnly)
				split.useMessagePreset();
			ASSERT_TRUE(split.parseBytes(log.data(), cut));
			ASSERT_TRUE(split.parseBytes(log.data() + cut, log.size() - cut));
			ASSERT_EQ(split.records.size(), whole.records.size());
			for (size_t i = 0; i < whole.records.size(); i++) {
				EXPECT_EQ(split.records[i]->type, whole.records[i]->type);
				EXPECT_EQ(split.records[i]->getTimestamp(), whole.records[i]->getTimestamp());
				EXPECT_EQ(split.records[i]->checksumFailed, whole.records[i]->checksumFailed);
			}
		}
	}
	EXPECT_TRUE(this->log.events.empty());
}

// Chunks of a single byte each still give every record, and clearing the state forgets a record half read.
TEST_F(ZylParserTest, RecordsSurviveTinyChunksUntilCleared) {
	const Bytes log = Join({sim::zylStatus(0x6A, 2), sim::zylStatus(0x03, 3)});
	for (size_t i = 0; i < log.size(); i++)
		ASSERT_TRUE(parser.parseBytes(log.data() + i, 1));
	EXPECT_EQ(recordTypes(), (std::vector<Zyl::Type>{Zyl::Type::AA6A, Zyl::Type::AA03}));

	// Only 100 of the 512 bytes of the long record are given, which leaves it open. Without the
	// clearing, the status record that follows would be taken as more of its contents.
	ASSERT_TRUE(parser.parseBytes(log.data(), 100));
	parser.clearParseState();
	ASSERT_TRUE(parse(sim::zylStatus(0x04, 4)));
	EXPECT_EQ(parser.records.back()->type, Zyl::Type::AA04);
}

// Frames of every kind, logged the way the device logs them, decode to the frames that were logged.
TEST_F(ZylParserTest, LoggedFramesDecodeToTheFramesWritten) {
	using namespace sim;
	std::vector<BusRecord> frames;
	CanRecord classic;
	classic.arbitrationId = 0x123;
	classic.data = {1, 2, 3, 4, 5, 6, 7, 8};
	classic.ticks = 1000;
	frames.push_back(classic);
	CanRecord fd;
	fd.netId = 42;
	fd.arbitrationId = 0x1ABCDEF;
	fd.extended = true;
	fd.canFd = true;
	fd.bitRateSwitch = true;
	fd.data = Bytes(64, 0x5A);
	fd.ticks = 2000;
	frames.push_back(fd);
	LinRecord lin;
	lin.id = 0x21;
	lin.data = {9, 8, 7};
	lin.ticks = 3000;
	frames.push_back(lin);
	FlexRayRecord flexray;
	flexray.slotId = 17;
	flexray.cycle = 3;
	flexray.payload = Bytes(32, 0xC3);
	flexray.ticks = 4000;
	frames.push_back(flexray);
	EthernetRecord ethernet;
	ethernet.frame = Bytes(300, 0x77);
	ethernet.ticks = 5000;
	frames.push_back(ethernet);
	EthernetRecord shortEthernet;
	// A network number above 255 does not fit in one byte, so this frame shows that the log keeps
	// the full number.
	shortEthernet.netId = 520;
	shortEthernet.frame = Bytes(60, 0x11);
	shortEthernet.ticks = 6000;
	frames.push_back(shortEthernet);

	ZylLogWriter writer;
	for (const auto& frame : frames)
		ASSERT_TRUE(writer.logFrame(frame, 1));
	parser.useMessagePreset();
	ASSERT_TRUE(parse(writer.bytes()));
	const auto packets = extract();
	// Has to stop the test on a mismatch, because the loop below uses one index for both lists.
	ASSERT_EQ(packets.size(), frames.size());

	// Each path has its own decoder, so nothing that one remembers from earlier frames can affect
	// the other.
	Decoder fromLog(log.reporter());
	Decoder direct(log.reporter());
	for (size_t i = 0; i < frames.size(); i++) {
		SCOPED_TRACE(::testing::Message() << "frame " << i);
		// The reference skips the log entirely: the same frame is built straight into a packet.
		// The decoded messages are compared rather than the packet bytes.
		auto sent = std::make_shared<Packet>();
		sent->network = Network(static_cast<Network::NetID>(recordNetId(frames[i])));
		sent->data = buildRecord(frames[i]);
		EXPECT_EQ(packets[i]->network, sent->network);
		std::shared_ptr<Message> expected;
		std::shared_ptr<Message> logged;
		ASSERT_TRUE(direct.decode(expected, sent));
		ASSERT_TRUE(fromLog.decode(logged, packets[i]));
		// Equal types are required before the casts below. They also let the one dynamic_cast on
		// the logged message vouch for the expected one, which is then cast without a check.
		ASSERT_EQ(typeid(*logged), typeid(*expected));
		EXPECT_EQ(logged->timestamp, expected->timestamp);
		const auto& loggedFrame = static_cast<const RawMessage&>(*logged);
		const auto& expectedFrame = static_cast<const RawMessage&>(*expected);
		EXPECT_EQ(loggedFrame.network, expectedFrame.network);
		EXPECT_EQ(loggedFrame.data, expectedFrame.data);
		if (const auto* can = dynamic_cast<const CANMessage*>(logged.get())) {
			const auto& expectedCan = static_cast<const CANMessage&>(*expected);
			EXPECT_EQ(can->arbitrationId, expectedCan.arbitrationId);
			EXPECT_EQ(can->canFd, expectedCan.canFd);
			EXPECT_EQ(can->extended, expectedCan.extended);
		}
	}
	EXPECT_TRUE(log.events.empty());
}

} // namespace
} // namespace velnor
