/*
 * Runs readLogicalDisk against the rig's disk and judges a call by the count it returns, the bytes
 * it delivers, the requests that reached the device and the events reported. The reader keeps the
 * last block it read, so whether a read causes a request depends on the reads made before it
 * through the same reader. Failures come from scripted outcomes or queued faults, which have to be
 * set up before the read they are meant for. An empty optional means the read failed with nothing
 * to give, while a number is the count of bytes delivered, even if a later block failed.
 */
#include "test/velnor/disk/diskrig.h"
#include "test/velnor/disk/scripteddriver.h"

#include <thread>

namespace velnor::Disk::testing {
namespace {

class ReadTest : public DiskTest {
protected:
	// Asks for exactly as many bytes as the buffer holds, so a test sets the length of a read by
	// sizing its buffer.
	std::optional<uint64_t> read(ReadDriver& reader, uint64_t position, Bytes& into,
	                             std::chrono::milliseconds timeout = 2000ms, MemoryType memType = MemoryType::SD) {
		return reader.readLogicalDisk(*rig.com, rig.report(), position, into.data(), into.size(), timeout, memType);
	}
	// Fetches the expected bytes straight from the rig's disk, past the reader and its cache. The
	// position is the one on the device, so a reader's positionOffset must be added by the caller.
	Bytes image(uint64_t position, size_t size, uint8_t memType = SD) { return rig.disk.read(memType, position, size); }
};

TEST_F(ReadTest, CutsRangesIntoWholeBlocksAndCachesTheLast) {
	struct Case {
		const char* name;
		uint64_t position;
		size_t amount;
		std::vector<uint64_t> sectors;
	};
	// The sectors are the 512-byte blocks the range touches. For 1000 bytes at 300 the range ends
	// at 1299: 212 bytes from block 0, all 512 of block 1 and 276 from block 2.
	const std::vector<Case> cases = {
	    {"100 bytes at 500", 500, 100, {0, 1}},     {"one whole block", 1024, 512, {2}},
	    {"two whole blocks", 0, 1024, {0, 1}},      {"partial first, whole, partial last", 300, 1000, {0, 1, 2}},
	    {"32 bytes inside a block", 1030, 32, {2}}, {"last byte of one block and first of the next", 511, 2, {0, 1}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// A new reader for each case starts with an empty cache; a block kept from the case before
		// would hide a request.
		TeskMemoryDiskDriver reader;
		rig.disk.clearRequests();
		Bytes got(c.amount);
		EXPECT_EQ(read(reader, c.position, got), c.amount);
		EXPECT_EQ(got, image(c.position, c.amount));
		EXPECT_EQ(rig.sectors(DiskRequest::MemoryRead), c.sectors);

		// The last block is served from the cache, whole.
		const uint64_t lastBlock = c.sectors.back() * 512;
		Bytes again(512);
		EXPECT_EQ(read(reader, lastBlock, again), 512u);
		EXPECT_EQ(again, image(lastBlock, 512));
		EXPECT_EQ(rig.disk.count(DiskRequest::MemoryRead), c.sectors.size());
	}
	EXPECT_TRUE(rig.reports.taken().empty());
}

// The cache serves a block for one second after it was read. The bounds are
// taken from the times around each read, so a slow machine stretches the
// wait but cannot make the test fail: a read that went to the device must
// have ended a second or more after the first read began, and a read served
// from the cache must have begun within a second of the first read's end. A
// machine that stalls for the whole second before the first repeat leaves
// nothing served from the cache to check, and the round is run again.
TEST_F(ReadTest, CacheServesRepeatedReadsForOneSecond) {
	using Clock = std::chrono::steady_clock;
	constexpr auto lifetime = 1000ms;
	size_t servedFromCache = 0;
	for (int round = 0; round < 3 && servedFromCache == 0; ++round) {
		TeskMemoryDiskDriver reader;
		rig.disk.clearRequests();
		Bytes first(32);
		const auto firstBegan = Clock::now();
		ASSERT_EQ(read(reader, 100, first), 32u);
		const auto firstEnded = Clock::now();
		ASSERT_EQ(rig.disk.count(DiskRequest::MemoryRead), 1u);

		bool expired = false;
		// The ten-second limit ends the loop even if the cache never expires; the check after the
		// loop then fails instead of the test hanging.
		for (const auto giveUp = firstEnded + 10 * lifetime; !expired && Clock::now() < giveUp;) {
			Bytes again(32);
			const auto began = Clock::now();
			ASSERT_EQ(read(reader, 100, again), 32u);
			const auto ended = Clock::now();
			EXPECT_EQ(again, image(100, 32));
			// The first read made one request, so a second one means that this repeat went to the
			// device.
			expired = rig.disk.count(DiskRequest::MemoryRead) > 1u;
			if (expired) {
				EXPECT_GE(ended, firstBegan + lifetime) << "the cache expired before a second had passed";
			} else {
				EXPECT_LE(began, firstEnded + lifetime) << "served from a cache older than a second";
				++servedFromCache;
				std::this_thread::sleep_for(5ms);
			}
		}
		EXPECT_TRUE(expired) << "the cache never expired";
		EXPECT_EQ(rig.disk.count(DiskRequest::MemoryRead), 2u);
	}
	EXPECT_GT(servedFromCache, 0u);
}

TEST_F(ReadTest, ReadRunningPastTheCachedBlockReadsOnlyTheRest) {
	TeskMemoryDiskDriver reader;
	Bytes small(32);
	ASSERT_EQ(read(reader, 1030, small), 32u);
	Bytes longer(600);
	// The cached block 2 covers 1024 to 1535, so 436 bytes come from the cache and only the last
	// 164 need block 3.
	EXPECT_EQ(read(reader, 1100, longer), 600u);
	EXPECT_EQ(longer, image(1100, 600));
	EXPECT_EQ(rig.sectors(DiskRequest::MemoryRead), (std::vector<uint64_t>{2, 3}));
}

TEST_F(ReadTest, CachesOfSDAndFlashAreKeptApart) {
	TeskMemoryDiskDriver reader;
	Bytes sd(16), flash(16);
	// The second round must be served wholly from the caches. With one cache for both memory
	// types, each read would push out the other's block and four requests would be seen, or the
	// wrong bytes returned.
	for (int round = 0; round < 2; round++) {
		EXPECT_EQ(read(reader, 0, sd, 2000ms, MemoryType::SD), 16u);
		EXPECT_EQ(read(reader, 0, flash, 2000ms, MemoryType::Flash), 16u);
		EXPECT_EQ(sd, image(0, 16, SD));
		EXPECT_EQ(flash, image(0, 16, Flash));
	}
	// If both memories held the same bytes here, the comparisons above could not tell them apart.
	EXPECT_NE(sd, flash);
	const auto requests = rig.disk.requests();
	ASSERT_EQ(requests.size(), 2u);
	EXPECT_EQ(requests[0].memoryType, SD);
	EXPECT_EQ(requests[1].memoryType, Flash);
}

TEST_F(ReadTest, FailedReadAtTheEndOfTheCachedBlockGivesZero) {
	TeskMemoryDiskDriver reader;
	Bytes tail(16);
	ASSERT_EQ(read(reader, 496, tail), 16u);
	// Queued after the first read, so that the fault hits the read of block 1 and not the one that
	// fills the cache.
	rig.disk.queueFaults(DiskRequest::MemoryRead, {DiskFault::Silent()});
	Bytes next(16);
	// Position 512 is just where the cached block 0 ends. The read counts as continuing from the
	// cache with 0 bytes delivered, so it gives 0 and not an empty optional.
	EXPECT_EQ(read(reader, 512, next, 50ms), 0u);
	EXPECT_EQ(rig.reports.taken(), std::vector<Type>{Type::Timeout});
}

TEST_F(ReadTest, WithoutTimeOrBytesNothingGoesToTheDevice) {
	TeskMemoryDiskDriver reader;
	Bytes warm(16);
	struct Case {
		const char* name;
		uint64_t position;
		size_t amount;
		std::chrono::milliseconds timeout;
		std::optional<uint64_t> result;
	};
	// With block 0 cached, a read at 450 can take 512 - 450 = 62 bytes without the device. A
	// negative time-out therefore still gives what the cache holds, and it is not reported as an
	// event.
	const std::vector<Case> cases = {
	    {"no bytes", 4096, 0, 2000ms, 0},
	    {"negative time-out, nothing cached there", 4096, 100, -1ms, std::nullopt},
	    {"negative time-out, cached front", 450, 100, -1ms, 62},
	    {"negative time-out, all cached", 100, 100, -1ms, 100},
	};
	ASSERT_EQ(read(reader, 0, warm), 16u);
	rig.disk.clearRequests();
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Bytes got(c.amount);
		EXPECT_EQ(read(reader, c.position, got, c.timeout), c.result);
		if (c.result && *c.result > 0) {
			EXPECT_EQ(Bytes(got.begin(), got.begin() + long(*c.result)), image(c.position, *c.result));
		}
	}
	EXPECT_EQ(rig.disk.count(DiskRequest::MemoryRead), 0u);
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(ReadTest, BlockFailuresReportWhatWentWrong) {
	struct Case {
		const char* name;
		uint64_t position;
		size_t amount;
		std::deque<Outcome> script;
		std::optional<DiskFault> fault;
		std::optional<uint64_t> result;
		Type event;
	};
	// A failure in the first block leaves no result, even if some bytes came back; one in a later
	// block gives the 512 bytes already delivered. The event differs too: a first block with no
	// bytes is ParameterOutOfRange, a short one or a missing later one is
	// RequestedLengthExceedsDisk.
	const std::vector<Case> cases = {
	    {"first block gives nothing", 0, 1024, {Outcome::Empty()}, {}, std::nullopt, Type::ParameterOutOfRange},
	    {"first block gives 0 bytes", 0, 1024, {Outcome::Count(0)}, {}, std::nullopt, Type::ParameterOutOfRange},
	    {"first block comes back short",
	     0,
	     512,
	     {Outcome::Count(100)},
	     {},
	     std::nullopt,
	     Type::RequestedLengthExceedsDisk},
	    // The range lies at 500..511; 100 bytes from the device do not reach it.
	    {"partial first block short of the range",
	     500,
	     12,
	     {Outcome::Count(100)},
	     {},
	     std::nullopt,
	     Type::RequestedLengthExceedsDisk},
	    {"later block gives nothing",
	     0,
	     1024,
	     {Outcome::Device(), Outcome::Empty()},
	     {},
	     512,
	     Type::RequestedLengthExceedsDisk},
	    {"later block gives 0 bytes",
	     0,
	     1024,
	     {Outcome::Device(), Outcome::Count(0)},
	     {},
	     512,
	     Type::RequestedLengthExceedsDisk},
	    {"the device stays silent", 0, 512, {}, DiskFault::Silent(), std::nullopt, Type::Timeout},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ScriptedDriver reader;
		reader.reads = c.script;
		if (c.fault)
			rig.disk.queueFaults(DiskRequest::MemoryRead, {*c.fault});
		Bytes got(c.amount, 0);
		// The short time-out only keeps the silent case quick; the others must fail for their
		// scripted reason and not for lack of time.
		EXPECT_EQ(read(reader, c.position, got, c.fault ? 50ms : 2000ms), c.result);
		// Exactly one event is expected, so a time-out must not be followed by a second report
		// about the missing block.
		EXPECT_EQ(rig.reports.taken(), std::vector<Type>{c.event});
		if (c.result) {
			EXPECT_EQ(Bytes(got.begin(), got.begin() + long(*c.result)), image(c.position, *c.result));
		}
	}
}

TEST_F(ReadTest, ShortPartialBlockIsCachedOnlyAsFarAsItWasRead) {
	ScriptedDriver reader;
	// The read still goes to the device but reports only 200 bytes, so just 0 to 199 of the block
	// may be served again.
	reader.reads = {Outcome::Count(200)};
	Bytes front(100);
	ASSERT_EQ(read(reader, 0, front), 100u);
	EXPECT_EQ(front, image(0, 100));

	Bytes inside(50), beyond(10);
	// 150 + 50 = 200, so this range ends exactly at the last byte that was read.
	EXPECT_EQ(read(reader, 150, inside), 50u);
	EXPECT_EQ(inside, image(150, 50));
	EXPECT_EQ(rig.disk.count(DiskRequest::MemoryRead), 1u);
	// Bytes 200.. of the block never came from the device.
	EXPECT_EQ(read(reader, 300, beyond), 10u);
	EXPECT_EQ(beyond, image(300, 10));
	EXPECT_EQ(rig.disk.count(DiskRequest::MemoryRead), 2u);
}

TEST_F(ReadTest, OneTimeBudgetCoversEveryBlockOfACall) {
	TeskMemoryDiskDriver reader;
	// The replies would come at about 200, 400 and 600ms. The third misses the 500ms budget, so
	// two blocks, 1024 bytes, are delivered and the fourth is never requested. If each block had
	// its own 500ms, all 2048 bytes would arrive.
	rig.disk.queueFaults(DiskRequest::MemoryRead,
	                     {DiskFault::Late(200ms), DiskFault::Late(200ms), DiskFault::Late(200ms)});
	Bytes got(2048);
	const auto started = std::chrono::steady_clock::now();
	EXPECT_EQ(read(reader, 0, got, 500ms), 1024u);
	EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);
	EXPECT_EQ(rig.reports.taken(), std::vector<Type>{Type::Timeout});
	EXPECT_EQ(Bytes(got.begin(), got.begin() + 1024), image(0, 1024));
	EXPECT_EQ(rig.disk.count(DiskRequest::MemoryRead), 3u);
}

TEST_F(ReadTest, PositionOffsetIsAddedToEveryRead) {
	TeskMemoryDiskDriver reader;
	// 0x8000 is 64 whole blocks, so 100 bytes at 500, which touch blocks 0 and 1, become sectors
	// 0x40 and 0x41.
	reader.positionOffset = 0x8000;
	Bytes got(100);
	EXPECT_EQ(read(reader, 500, got), 100u);
	EXPECT_EQ(got, image(0x8000 + 500, 100));
	EXPECT_EQ(rig.sectors(DiskRequest::MemoryRead), (std::vector<uint64_t>{0x40, 0x41}));

	// A range that wraps the position space is refused before anything is sent.
	reader.positionOffset = UINT64_MAX - 10;
	// The start, UINT64_MAX - 5, still fits; it is the 100 bytes from there that run past the end.
	// The request count below stays at the two from the first read.
	EXPECT_EQ(read(reader, 5, got), std::nullopt);
	EXPECT_EQ(rig.reports.taken(), std::vector<Type>{Type::ParameterOutOfRange});
	EXPECT_EQ(rig.disk.count(DiskRequest::MemoryRead), 2u);
}

} // namespace
} // namespace velnor::Disk::testing
