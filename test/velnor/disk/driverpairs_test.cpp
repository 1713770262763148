/*
 * Runs pairs of read and write drivers against one simulated SD card to see that they agree about
 * the disk. Each round reads a range, writes it and reads it again through the same reader, so a
 * block left in the reader's cache would show up as old bytes. This is done with and without an
 * offset in the reader, while the writer takes positions on the disk itself. The last test covers
 * the driver that refuses both directions.
 */
#include "test/velnor/disk/diskrig.h"
#include "velnor/disk/dravodiskreaddriver.h"
#include "velnor/disk/extextractordiskreaddriver.h"
#include "velnor/disk/nulldriver.h"
#include "velnor/disk/teskmemorydiskdriver.h"

#include <functional>

namespace velnor::Disk::testing {
namespace {

// The read and write drivers that the device models pair.
struct Pair {
	const char* name;
	// Factories rather than drivers, so that each round starts with empty caches and sets its own
	// offset.
	std::function<std::unique_ptr<ReadDriver>()> reader;
	std::function<std::unique_ptr<WriteDriver>()> writer;
};

const std::vector<Pair>& ModelPairs() {
	static const std::vector<Pair> pairs = {
	    {"memory and memory", [] { return std::make_unique<TeskMemoryDiskDriver>(); },
	     [] { return std::make_unique<TeskMemoryDiskDriver>(); }},
	    {"extraction and memory", [] { return std::make_unique<ExtExtractorDiskReadDriver>(); },
	     [] { return std::make_unique<TeskMemoryDiskDriver>(); }},
	    {"raw SD and memory", [] { return std::make_unique<DravoDiskReadDriver>(); },
	     [] { return std::make_unique<TeskMemoryDiskDriver>(); }},
	};
	return pairs;
}

Bytes Pattern(uint8_t seed, size_t size) {
	Bytes bytes(size);
	for (size_t i = 0; i < size; i++)
		bytes[i] = static_cast<uint8_t>(0x3C ^ (i * 11 + seed));
	return bytes;
}

class DriverPairsTest : public DiskTest {};

TEST_F(DriverPairsTest, WriteThenReadReturnsWhatWasWritten) {
	struct Write {
		uint64_t position;
		size_t amount;
	};
	// The ranges cover part of one block, a run with partial ends (1000 to 1699: 24 bytes of block
	// 1, all of block 2, 164 bytes of block 3), four whole blocks, and 40 bytes across a block
	// boundary, 16 before 0x8000 and 24 after.
	const std::vector<Write> writes = {{5, 10}, {1000, 700}, {0x3000, 2048}, {0x7FF0, 40}};
	// The device gives its read driver the log file's offset when the read
	// driver is read-only; the write driver keeps addressing the disk itself.
	for (const uint64_t readerOffset : {uint64_t(0), uint64_t(0x4000)}) {
		for (const auto& pair : ModelPairs()) {
			SCOPED_TRACE(std::string(pair.name) + ", reader offset " + std::to_string(readerOffset));
			const auto reader = pair.reader();
			const auto writer = pair.writer();
			reader->positionOffset = readerOffset;
			uint8_t seed = 1;
			for (const auto& w : writes) {
				SCOPED_TRACE(w.position);
				// With an offset of 0x4000, position 5 for the reader is 0x4005 for the writer and
				// the disk.
				const uint64_t diskPosition = readerOffset + w.position;
				// A read first, so the reader holds the block in its cache.
				Bytes before(w.amount);
				ASSERT_EQ(reader->readLogicalDisk(*rig.com, rig.report(), w.position, before.data(), w.amount, 5000ms,
				                                  MemoryType::SD),
				          w.amount);
				const Bytes data = Pattern(seed++, w.amount);
				EXPECT_EQ(writer->writeLogicalDisk(*rig.com, rig.report(), *reader, diskPosition, data.data(), w.amount,
				                                   5000ms, MemoryType::SD),
				          w.amount);
				Bytes after(w.amount);
				EXPECT_EQ(reader->readLogicalDisk(*rig.com, rig.report(), w.position, after.data(), w.amount, 5000ms,
				                                  MemoryType::SD),
				          w.amount);
				EXPECT_EQ(after, data);
				// Looks at the disk itself, as a reader and a writer wrong in the same way would
				// still agree with each other.
				EXPECT_EQ(rig.disk.read(SD, diskPosition, w.amount), data);
			}
		}
	}
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(DriverPairsTest, ModelsWithoutADiskRefuseBoth) {
	NullDriver reader, writer;
	const Bytes data = Pattern(1, 10);
	EXPECT_EQ(
	    writer.writeLogicalDisk(*rig.com, rig.report(), reader, 5, data.data(), data.size(), 1000ms, MemoryType::SD),
	    std::nullopt);
	Bytes after(10);
	EXPECT_EQ(reader.readLogicalDisk(*rig.com, rig.report(), 5, after.data(), after.size(), 1000ms, MemoryType::SD),
	          std::nullopt);
	// One event for each call: the refused write does not make the reader report as well.
	EXPECT_EQ(rig.reports.taken(), (std::vector<Type>{Type::DiskNotSupported, Type::DiskNotSupported}));
	EXPECT_TRUE(rig.device->received().empty());
}

} // namespace
} // namespace velnor::Disk::testing
