/*
 * Checks that writing a byte range through a write driver changes exactly those bytes on the
 * simulated disk. The disk takes whole 512-byte blocks, so for a partly covered block the writer
 * fetches the old contents through the read driver passed to it, patches them and writes the block
 * back. That reader may hold the block in its cache, so the tests also watch that a write empties
 * it, even a failed one. Results are checked by the returned count, the disk's bytes and request
 * log, and the reported events.
 */
#include "test/velnor/disk/diskrig.h"
#include "test/velnor/disk/scripteddriver.h"

namespace velnor::Disk::testing {
namespace {

// Seed 1 starts 0xC1, 0xC4, 0xC7. Two different seeds give different bytes at every index, so one
// patch cannot pass for another.
Bytes Patch(uint8_t seed, size_t size) {
	Bytes bytes(size);
	for (size_t i = 0; i < size; i++)
		bytes[i] = static_cast<uint8_t>(0xC0 ^ (i * 3 + seed));
	return bytes;
}

class WriteTest : public DiskTest {
protected:
	std::optional<uint64_t> write(WriteDriver& writer, ReadDriver& reader, uint64_t position, const Bytes& from,
	                              std::chrono::milliseconds timeout = 2000ms) {
		return writer.writeLogicalDisk(*rig.com, rig.report(), reader, position, from.data(), from.size(), timeout,
		                               MemoryType::SD);
	}
	std::optional<uint64_t> read(ReadDriver& reader, uint64_t position, Bytes& into) {
		return reader.readLogicalDisk(*rig.com, rig.report(), position, into.data(), into.size(), 2000ms,
		                              MemoryType::SD);
	}
	// Looks at the simulated disk directly, past drivers and caches, and adds no memory read to
	// the request log, which the sector checks rely on.
	Bytes image(uint64_t position, size_t size) { return rig.disk.read(SD, position, size); }
	// The disk as it should be after writing `patch` at `position`.
	Bytes patched(uint64_t position, const Bytes& patch, size_t size) {
		// Taken from the disk as it is now, so call this before the write it predicts. The patch
		// must end within `size`: std::copy does not lengthen the vector.
		Bytes expected = image(0, size);
		std::copy(patch.begin(), patch.end(), expected.begin() + long(position));
		return expected;
	}
};

TEST_F(WriteTest, PatchesPartialBlocksWithWhatIsReadBack) {
	struct Case {
		const char* name;
		uint64_t position;
		size_t amount;
		std::vector<uint64_t> readBack;
		std::vector<uint64_t> written;
	};
	// 100 bytes at 500 put 12 bytes in block 0 and 88 in block 1, both partial, so both are read
	// back. 1025 bytes at 0 fill blocks 0 and 1 and leave one byte for block 2, the only one whose
	// old contents are needed.
	const std::vector<Case> cases = {
	    {"10 bytes at 5", 5, 10, {0}, {0}},
	    {"one whole block", 512, 512, {}, {1}},
	    {"100 bytes at 500", 500, 100, {0, 1}, {0, 1}},
	    {"whole blocks and a partial last", 0, 1025, {2}, {0, 1, 2}},
	};
	uint8_t seed = 1;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// New drivers for each case: a block still cached by the reader would be patched without a
		// read, and the list of read-backs would come out short.
		TeskMemoryDiskDriver reader, writer;
		rig.disk.clearRequests();
		const Bytes patch = Patch(seed++, c.amount);
		const Bytes expected = patched(c.position, patch, 4096);
		EXPECT_EQ(write(writer, reader, c.position, patch), c.amount);
		EXPECT_EQ(image(0, 4096), expected);
		EXPECT_EQ(rig.sectors(DiskRequest::MemoryRead), c.readBack);
		EXPECT_EQ(rig.sectors(DiskRequest::MemoryWrite), c.written);
	}
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(WriteTest, ReadRightAfterAWriteReturnsTheNewBytes) {
	TeskMemoryDiskDriver reader, writer;
	Bytes before(64);
	// Bytes 480 to 543 touch blocks 0 and 1, the same two that the write to 500 to 539 changes, so
	// a stale cached block would show in the last read.
	ASSERT_EQ(read(reader, 480, before), 64u);
	const Bytes patch = Patch(9, 40);
	ASSERT_EQ(write(writer, reader, 500, patch), 40u);
	Bytes after(40);
	EXPECT_EQ(read(reader, 500, after), 40u);
	EXPECT_EQ(after, patch);
}

// The device's read driver can be given the log file's offset while its
// write driver addresses the disk itself.
TEST_F(WriteTest, ReadBackAndInvalidationUseTheBlockBeingWritten) {
	TeskMemoryDiskDriver reader, writer;
	reader.positionOffset = 0x8000;
	Bytes before(16);
	ASSERT_EQ(read(reader, 5, before), 16u); // disk position 0x8005, block 0x40
	const Bytes untouched = image(0, 512);
	rig.disk.clearRequests();

	const Bytes patch = Patch(3, 10);
	const Bytes expected = patched(0x8005, patch, 0x8200);
	EXPECT_EQ(write(writer, reader, 0x8005, patch), 10u);
	EXPECT_EQ(image(0, 0x8200), expected);
	EXPECT_EQ(image(0, 512), untouched);
	// The block came back from the reader's cache: no read, one write.
	EXPECT_EQ(rig.sectors(DiskRequest::MemoryRead), std::vector<uint64_t>{});
	EXPECT_EQ(rig.sectors(DiskRequest::MemoryWrite), std::vector<uint64_t>{0x40});

	Bytes after(10);
	EXPECT_EQ(read(reader, 5, after), 10u);
	EXPECT_EQ(after, patch);

	// Without a cached block the read-back goes to the written block too.
	TeskMemoryDiskDriver coldReader;
	coldReader.positionOffset = 0x8000;
	rig.disk.clearRequests();
	// 0x8105 lies in block 0x40 as well. Adding the reader's offset a second time would give
	// 0x10105 and a read of block 0x80.
	EXPECT_EQ(write(writer, coldReader, 0x8105, patch), 10u);
	EXPECT_EQ(rig.sectors(DiskRequest::MemoryRead), std::vector<uint64_t>{0x40});
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(WriteTest, WithoutTimeOrBytesNothingGoesToTheDevice) {
	TeskMemoryDiskDriver reader, writer;
	EXPECT_EQ(write(writer, reader, 5, Bytes{}), 0u);
	EXPECT_EQ(write(writer, reader, 5, Patch(1, 10), -1ms), std::nullopt);
	EXPECT_TRUE(rig.disk.requests().empty());
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(WriteTest, FailuresReportWhatWentWrong) {
	struct Case {
		const char* name;
		uint64_t position;
		size_t amount;
		std::deque<Outcome> writes;
		std::deque<Outcome> readBacks;
		std::optional<DiskFault> fault;
		std::optional<uint64_t> result;
		std::vector<Type> events;
	};
	// Only whole blocks written before the failure count: 1024 bytes with the second block refused
	// give 512, and so do 600 bytes whose last 88 need a read-back that fails. If the first block
	// fails, even after 100 of its bytes, there is no result.
	const std::vector<Case> cases = {
	    {"no acknowledgement in time", 0, 512, {}, {}, DiskFault::Silent(), std::nullopt, {Type::Timeout}},
	    {"first block refused", 0, 512, {Outcome::Empty()}, {}, {}, std::nullopt, {Type::ParameterOutOfRange}},
	    {"first block written short",
	     0,
	     512,
	     {Outcome::Count(100)},
	     {},
	     {},
	     std::nullopt,
	     {Type::RequestedLengthExceedsDisk}},
	    {"later block refused",
	     0,
	     1024,
	     {Outcome::Device(), Outcome::Empty()},
	     {},
	     {},
	     512,
	     {Type::RequestedLengthExceedsDisk}},
	    // The reader's own event is the only one.
	    {"read-back fails first", 5, 10, {}, {Outcome::Empty()}, {}, std::nullopt, {Type::ParameterOutOfRange}},
	    {"read-back fails after a block", 0, 600, {}, {Outcome::Empty()}, {}, 512, {Type::RequestedLengthExceedsDisk}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ScriptedDriver reader, writer;
		writer.writes = c.writes;
		reader.reads = c.readBacks;
		if (c.fault)
			rig.disk.queueFaults(DiskRequest::MemoryWrite, {*c.fault});
		EXPECT_EQ(write(writer, reader, c.position, Patch(7, c.amount), c.fault ? 50ms : 2000ms), c.result);
		EXPECT_EQ(rig.reports.taken(), c.events);
	}
}

TEST_F(WriteTest, FailedWriteStillEmptiesTheReadersCache) {
	TeskMemoryDiskDriver reader, writer;
	Bytes warm(16);
	ASSERT_EQ(read(reader, 0, warm), 16u);
	// The device took the block but its acknowledgement got lost.
	rig.disk.queueFaults(DiskRequest::MemoryWrite, {DiskFault::Silent()});
	const Bytes patch = Patch(5, 16);
	// The write fails for the caller, yet the block on the disk has changed. Had the reader kept
	// its cached block, the read below would return the old bytes.
	EXPECT_EQ(write(writer, reader, 0, patch, 50ms), std::nullopt);
	EXPECT_EQ(rig.reports.taken(), std::vector<Type>{Type::Timeout});
	Bytes after(16);
	EXPECT_EQ(read(reader, 0, after), 16u);
	EXPECT_EQ(after, patch);
}

} // namespace
} // namespace velnor::Disk::testing
