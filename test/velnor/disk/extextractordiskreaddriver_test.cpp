/*
 * Checks the driver that reads the SD card by asking the device to extract a run of sectors, which
 * answers with a series of messages. The tests look at the request's payload, at how the answer is
 * put together from pieces of uneven size, and at the retries after an answer that is missing,
 * late, stalled or too long. Since a retry asks for the same sectors again, much of the care goes
 * into keeping the answers of different attempts apart.
 */
#include "test/velnor/disk/diskrig.h"
#include "velnor/disk/extextractordiskreaddriver.h"

namespace velnor::Disk::testing {
namespace {

using sim::HostMessage;

constexpr uint16_t ExtractDiskData = 0x15;

class ExtExtractorTest : public SDReadDriverTest<ExtExtractorDiskReadDriver> {
protected:
	std::vector<Bytes> extractions() {
		std::vector<Bytes> out;
		for (const auto& message : rig.device->received())
			if (message.kind == HostMessage::Kind::ExtendedCommand && message.extendedId == ExtractDiskData)
				out.push_back(message.payload);
		return out;
	}
};

TEST_F(ExtExtractorTest, RequestCarriesSectorAndSectorCount) {
	Bytes got(0x40000);
	EXPECT_EQ(readBlock(0x200, got), 0x40000u);
	EXPECT_EQ(got, rig.disk.read(SD, 0x200, 0x40000));
	// The sector takes eight bytes and the sector count four, low byte first: 0x200 / 512 is
	// sector 1, and 0x40000 / 512 is 0x200 sectors.
	EXPECT_EQ(extractions(), (std::vector<Bytes>{{0x01, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00}}));
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(ExtExtractorTest, RefusesWhatOneRequestCannotCarry) {
	struct Case {
		const char* name;
		uint64_t position;
		size_t amount;
	};
	const std::vector<Case> cases = {
	    {"more than 0x40000 bytes", 0, 0x40200},
	    {"not whole sectors", 0, 100},
	    {"misaligned", 3, 512},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Bytes got(c.amount);
		EXPECT_EQ(readBlock(c.position, got), std::nullopt);
	}
	EXPECT_TRUE(rig.device->received().empty());
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(ExtExtractorTest, UnansweredRequestIsTriedFourTimesWithTheWholeTimeOutEach) {
	struct Case {
		int silent;
		size_t requests;
		bool read;
	};
	// Three silent attempts leave a fourth that succeeds; after four there is no fifth, and the
	// read fails.
	const std::vector<Case> cases = {{0, 1, true}, {1, 2, true}, {3, 4, true}, {4, 4, false}};
	// After a silent attempt the next one first waits up to 100 ms for late
	// replies; what is left must be ample for the answer on a busy machine.
	const auto timeout = 1000ms;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.silent);
		ExtExtractorDiskReadDriver fresh;
		rig.disk.clearRequests();
		rig.disk.queueFaults(DiskRequest::Extraction, std::vector<DiskFault>(size_t(c.silent), DiskFault::Silent()));
		Bytes got(4096, 0);
		const auto started = std::chrono::steady_clock::now();
		const auto result =
		    fresh.readLogicalDiskAligned(*rig.com, rig.report(), 4096, got.data(), got.size(), timeout, MemoryType::SD);
		// Three silent attempts must last at least 3 s, as each has the full timeout; attempts
		// sharing a single one would be over within 1 s.
		EXPECT_GE(std::chrono::steady_clock::now() - started, c.silent * timeout);
		EXPECT_EQ(result, c.read ? std::optional<uint64_t>(4096) : std::nullopt);
		EXPECT_EQ(rig.disk.count(DiskRequest::Extraction), c.requests);
		if (c.read) {
			EXPECT_EQ(got, rig.disk.read(SD, 4096, 4096));
		}
	}
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(ExtExtractorTest, AnswersSplitAnywhereAreReassembled) {
	// Cut up twice: the answer comes in messages that mostly end inside a sector, and the link
	// then delivers their bytes in small pieces of its own.
	rig.disk.setExtractionChunks({1, 511, 4000, 7, 65535, 3});
	rig.driver->splitDeliveries(29, 3);
	Bytes got(0x40000);
	EXPECT_EQ(readBlock(0x10000, got, SplitLinkBudget), 0x40000u);
	EXPECT_EQ(got, rig.disk.read(SD, 0x10000, 0x40000));
}

TEST_F(ExtExtractorTest, BytesBeyondTheRequestFailTheAttemptAndAreNotCopied) {
	struct Case {
		const char* name;
		int surplusAttempts;
		std::optional<uint64_t> result;
	};
	// Each request uses up one queued fault, so after one surplus answer the retry gets a normal
	// one and succeeds, while four spoil every attempt.
	const std::vector<Case> cases = {
	    {"first attempt", 1, 1024},
	    {"every attempt", 4, std::nullopt},
	};
	rig.disk.setExtractionChunks({512});
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ExtExtractorDiskReadDriver fresh;
		rig.disk.queueFaults(DiskRequest::Extraction,
		                     std::vector<DiskFault>(size_t(c.surplusAttempts), DiskFault::Surplus(16)));
		// 1024 bytes asked for, then a canary that must stay untouched.
		Bytes got(1024 + 64, 0x5C);
		EXPECT_EQ(fresh.readLogicalDiskAligned(*rig.com, rig.report(), 0, got.data(), 1024, 5000ms, MemoryType::SD),
		          c.result);
		EXPECT_EQ(Bytes(got.begin() + 1024, got.end()), Bytes(64, 0x5C));
		if (c.result) {
			EXPECT_EQ(Bytes(got.begin(), got.begin() + 1024), rig.disk.read(SD, 0, 1024));
		}
	}
}

TEST_F(ExtExtractorTest, LateAnswerFeedsNeitherTheRetryNorTheNextRead) {
	// The first attempt's answer arrives during the second attempt; the next
	// read, of other sectors, must get its own bytes.
	rig.disk.queueFaults(DiskRequest::Extraction,
	                     {DiskFault::Late(240ms), DiskFault::Late(20ms), DiskFault::Late(60ms)});
	Bytes first(4096), second(4096);
	// The first answer is due at 240 ms, 40 ms after its attempt gave up. It holds the same
	// sectors as the retry's, so this read's bytes could not show a mix-up. But the retry's own
	// answer would then be left over for the next read, where its bytes are wrong.
	EXPECT_EQ(readBlock(0, first, 200ms), 4096u);
	EXPECT_EQ(first, rig.disk.read(SD, 0, 4096));
	EXPECT_EQ(readBlock(0x8000, second, 500ms), 4096u);
	EXPECT_EQ(second, rig.disk.read(SD, 0x8000, 4096));
	// The late request, its retry and the second read make three; the retry needed no further
	// attempt.
	EXPECT_EQ(rig.disk.count(DiskRequest::Extraction), 3u);
}

TEST_F(ExtExtractorTest, AnAnswerThatStallsIsNotTakenForTheRetrysOwn) {
	// The first answer stops after two of its eight messages until well after
	// the first attempt gave up; its rest comes while the retry waits to ask.
	rig.disk.setExtractionChunks({512});
	// At 512 bytes a message, the first attempt holds 1024 of 4096 bytes when it gives up. The
	// retry has to start again from nothing and leave the other six messages out of its own
	// answer.
	rig.disk.queueFaults(DiskRequest::Extraction, {DiskFault::Stalled(2, 1200ms), DiskFault::Late(300ms)});
	Bytes first(4096), second(4096);
	EXPECT_EQ(readBlock(0x2000, first, 1000ms), 4096u);
	EXPECT_EQ(first, rig.disk.read(SD, 0x2000, 4096));
	EXPECT_EQ(rig.disk.count(DiskRequest::Extraction), 2u);
	EXPECT_EQ(readBlock(0x8000, second), 4096u);
	EXPECT_EQ(second, rig.disk.read(SD, 0x8000, 4096));
}

} // namespace
} // namespace velnor::Disk::testing
