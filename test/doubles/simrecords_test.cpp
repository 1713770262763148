/*
 * Checks the record builders byte by byte against hand-worked layouts, without going through a
 * decoder. Some tests compare a whole record, so that a stray bit in an unused byte also fails,
 * and others look only at the bytes a setting touches. Records the layout cannot carry are
 * expected to come back empty. Test data comes from sequence(), whose rising values show where
 * each data byte ended up.
 */
#include "test/doubles/simrecords.h"

#include <gtest/gtest.h>

namespace velnor::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Values count up from `first` and would wrap after 255, so sequence(56, 9) equals the tail of
// sequence(64) after its first eight bytes.
Bytes sequence(size_t count, uint8_t first = 1) {
	Bytes out(count);
	for (size_t i = 0; i < count; i++)
		out[i] = static_cast<uint8_t>(first + i);
	return out;
}

TEST(CanRecord, StandardFrameLayout) {
	CanRecord record;
	record.arbitrationId = 0x123;
	record.data = {0x11, 0x22, 0x33};
	record.ticks = 1;
	Bytes expected(24, 0);
	expected[0] = 0x8C; // 0x123 << 2
	// The shifted identifier is 0x48C, stored low byte first.
	expected[1] = 0x04;
	expected[4] = 3;
	expected[6] = 0x11;
	expected[7] = 0x22;
	expected[8] = 0x33;
	expected[16] = 0x01;
	EXPECT_EQ(buildCanRecord(record), expected);
}

TEST(CanRecord, ExtendedFrameLayout) {
	CanRecord record;
	record.arbitrationId = 0x12345678;
	record.extended = true;
	record.transmitted = true;
	record.data = sequence(8);
	record.description = 0x1234;
	record.ticks = 0xFFEDCBA987654321; // above 60 bits: the top nibble goes
	// Byte 3 is 0x11: 0x01 from the identifier's middle part 0x159 and 0x10 for a transmitted
	// frame. The last byte is 0x0F because the tick mask removed the upper four bits and no FD
	// flag is set.
	const Bytes expected = {0x35, 0x12, 0x59, 0x11, 0x08, 0xE0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
	                        0x07, 0x08, 0x34, 0x12, 0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F};
	EXPECT_EQ(buildCanRecord(record), expected);
}

TEST(CanRecord, FdFramesCarryDataBeyondEightBytesFromByte28) {
	CanRecord record;
	record.canFd = true;
	record.bitRateSwitch = true;
	record.arbitrationId = 0x7FF;
	record.data = sequence(64);
	const Bytes bytes = buildCanRecord(record);
	// 28 bytes before the continued data plus the 56 bytes that did not fit in the header.
	ASSERT_EQ(bytes.size(), 84u);
	EXPECT_EQ(bytes[1] & 0xE0, 0x60); // FD and bit rate switch, no error state indicator
	EXPECT_EQ(bytes[4], 15);
	EXPECT_EQ(bytes[23] & 0x80, 0x80);
	// The first eight data bytes stay in the header, and the ninth, with value 9, starts at byte
	// 28.
	EXPECT_EQ(Bytes(bytes.begin() + 6, bytes.begin() + 14), sequence(8));
	EXPECT_EQ(Bytes(bytes.begin() + 28, bytes.end()), sequence(56, 9));

	record.data = sequence(12);
	const Bytes twelve = buildCanRecord(record);
	// Four of the twelve bytes spill over, 28 + 4, and code 9 is the one for 12 bytes.
	EXPECT_EQ(twelve.size(), 32u);
	EXPECT_EQ(twelve[4], 9);
}

TEST(CanRecord, RemoteFrames) {
	CanRecord standard;
	standard.arbitrationId = 0x100;
	standard.remote = true;
	standard.dlc = 4;
	const Bytes bytes = buildCanRecord(standard);
	ASSERT_EQ(bytes.size(), 24u);
	// Bit 0 marks an extended identifier and bit 1 a remote frame, so 0x02 means standard and
	// remote.
	EXPECT_EQ(bytes[0] & 0x03, 0x02);
	EXPECT_EQ(bytes[4], 4);

	CanRecord extended = standard;
	extended.extended = true;
	const Bytes ext = buildCanRecord(extended);
	EXPECT_EQ(ext[0] & 0x01, 0x01);
	// With an extended identifier the remote flag moves from byte 0 to byte 5.
	EXPECT_EQ(ext[5] & 0x02, 0x02);
}

TEST(CanRecord, RefusesWhatTheRecordCannotCarry) {
	struct Case {
		const char* name;
		CanRecord record;
	};
	// Starts each case from a default record, which by itself is accepted, so the refusal comes
	// from the fields changed in the case.
	auto with = [](auto change) {
		CanRecord r;
		change(r);
		return r;
	};
	const std::vector<Case> cases = {
	    {"standard id above 11 bits", with([](CanRecord& r) { r.arbitrationId = 0x800; })},
	    {"extended id above 29 bits", with([](CanRecord& r) {
		     r.extended = true;
		     r.arbitrationId = 0x20000000;
	     })},
	    {"classic frame of 9 bytes", with([](CanRecord& r) { r.data = Bytes(9, 0); })},
	    {"FD length not in the table", with([](CanRecord& r) {
		     // FD sizes jump from 8 to 12, so 10 bytes have no code.
		     r.canFd = true;
		     r.data = Bytes(10, 0);
	     })},
	    {"length code that does not match the data", with([](CanRecord& r) {
		     // Code 8 promises eight bytes while only two are given.
		     r.dlc = 8;
		     r.data = Bytes(2, 0);
	     })},
	    {"remote frame with data", with([](CanRecord& r) {
		     r.remote = true;
		     r.data = Bytes(1, 0);
	     })},
	    {"FD remote frame", with([](CanRecord& r) {
		     r.remote = true;
		     r.canFd = true;
	     })},
	};
	for (const auto& c : cases)
		EXPECT_TRUE(buildCanRecord(c.record).empty()) << c.name;
}

TEST(LinRecord, ProtectedIdAndChecksums) {
	EXPECT_EQ(linProtectedId(0x10), 0x50);
	// Bits 2 to 5 are set here, which makes both parity bits 0 and leaves the id unchanged.
	EXPECT_EQ(linProtectedId(0x3C), 0x3C);
	// The classic sum is 3, inverted 0xFC. The enhanced one adds the protected id, 0x53, inverted
	// 0xAC.
	EXPECT_EQ(linChecksum({0x01, 0x02}, false, 0x50), 0xFC);
	EXPECT_EQ(linChecksum({0x01, 0x02}, true, 0x50), 0xAC);
	EXPECT_EQ(linChecksum({0xFF, 0x02}, false, 0), 0xFD) << "end-around carry";
}

TEST(LinRecord, Layout) {
	LinRecord record;
	record.id = 0x10;
	record.data = {0x01, 0x02};
	record.ticks = 2;
	Bytes expected(24, 0);
	expected[0] = 0x40;
	// Set by default: the device saw both header and data.
	expected[3] = 0x04;
	expected[4] = 3;
	expected[6] = 0x01;
	expected[7] = 0x02;
	// The checksum directly follows the two data bytes, and the length code 3 counts it.
	expected[8] = 0xFC;
	expected[16] = 0x02;
	EXPECT_EQ(buildLinRecord(record), expected);

	record.enhancedChecksum = true;
	const Bytes enhanced = buildLinRecord(record);
	EXPECT_EQ(enhanced[3], 0x06);
	EXPECT_EQ(enhanced[8], 0xAC);

	// An explicit checksum goes out as it is, which lets a test send a wrong one.
	record.checksum = 0x55;
	EXPECT_EQ(buildLinRecord(record)[8], 0x55);
}

TEST(LinRecord, EightDataBytesPutTheChecksumInByteTwo) {
	LinRecord record;
	record.data = sequence(8);
	const Bytes bytes = buildLinRecord(record);
	EXPECT_EQ(bytes[4], 9);
	// Eight data bytes fill bytes 6 to 13, so the checksum goes to byte 2.
	EXPECT_EQ(bytes[2], linChecksum(record.data, false, linProtectedId(0)));
	EXPECT_EQ(Bytes(bytes.begin() + 6, bytes.begin() + 14), sequence(8));

	record.data = sequence(9);
	EXPECT_TRUE(buildLinRecord(record).empty());
}

TEST(FlexRayRecord, FrameLayout) {
	FlexRayRecord record;
	record.slotId = 0x123;
	record.cycle = 5;
	record.channelB = true;
	record.sync = true;
	record.headerCrc = 0x5A5;
	record.payload = {0xAA, 0xBB, 0xCC, 0xDD};
	record.ticks = 7;
	Bytes expected(32, 0);
	// Byte 1 is 0x31: slot bits 0x01, sync 0x10 and 0x20 for a normal frame. Byte 7 is 0x05: the
	// top bit of the default 0x1FF and 0x04 for channel B. Bytes 8 and 10 are the default tick
	// counts 10 and 100.
	const std::vector<std::pair<size_t, uint8_t>> set = {
	    {0, 0x23},  {1, 0x31},  {2, 0x05},  {4, 0x45},  {5, 0x69},  {6, 0xFF},  {7, 0x05},  {8, 0x0A},
	    {10, 0x64}, {16, 0x07}, {23, 0x80}, {26, 0x08}, {28, 0xAA}, {29, 0xBB}, {30, 0xCC}, {31, 0xDD}};
	for (const auto& [at, value] : set)
		expected[at] = value;
	EXPECT_EQ(buildFlexRayRecord(record), expected);
}

TEST(FlexRayRecord, SymbolsAndLimits) {
	FlexRayRecord symbol;
	symbol.symbol = true;
	symbol.frameTicks = 481;
	const Bytes bytes = buildFlexRayRecord(symbol);
	ASSERT_EQ(bytes.size(), 28u);
	EXPECT_EQ(bytes[8], 0xFF);
	EXPECT_EQ(bytes[9], 0xFF);
	// 481 is 0x1E1, so this covers both bytes of the field.
	EXPECT_EQ(bytes[10] | (bytes[11] << 8), 481);

	FlexRayRecord odd;
	odd.payload = {0x01};
	EXPECT_TRUE(buildFlexRayRecord(odd).empty());
	FlexRayRecord tooLong;
	// An even size, so that only the 254-byte limit can refuse it.
	tooLong.payload = Bytes(256, 0);
	EXPECT_TRUE(buildFlexRayRecord(tooLong).empty());
}

TEST(EthernetRecord, CarriesTheFrameAndItsCheckSequence) {
	EthernetRecord record;
	record.frame = sequence(60);
	record.fcs = 0x11223344;
	const Bytes bytes = buildEthernetRecord(record);
	ASSERT_EQ(bytes.size(), 92u);
	// 0x01 says a check sequence is present, and 0x04 is set as long as noPadding is not.
	EXPECT_EQ(bytes[0], 0x05);
	EXPECT_EQ(bytes[26], 64);
	EXPECT_EQ(bytes[27], 0);
	EXPECT_EQ(Bytes(bytes.begin() + 28, bytes.begin() + 88), sequence(60));
	// The check sequence is appended low byte first.
	EXPECT_EQ(Bytes(bytes.begin() + 88, bytes.end()), (Bytes{0x44, 0x33, 0x22, 0x11}));

	EthernetRecord bare;
	bare.frame = sequence(42);
	bare.noPadding = true;
	bare.transmitted = true;
	const Bytes plain = buildEthernetRecord(bare);
	ASSERT_EQ(plain.size(), 70u);
	EXPECT_EQ(plain[0], 0x00);
	EXPECT_EQ(plain[3], 0x10);
	EXPECT_EQ(plain[26], 42);
}

} // namespace
} // namespace velnor::sim
