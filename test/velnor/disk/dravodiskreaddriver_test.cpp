/*
 * Checks the driver that reads the SD card with a raw, unframed request, from the bytes on the
 * wire to the answers it must refuse. Good reads are compared with the simulated card's contents,
 * and requests that cannot be expressed must fail before a byte goes out. Answers that are
 * missing, late or cut off come from faults queued on the simulated disk; those of the wrong size
 * or class come from a handler that replaces the device's own.
 */
#include "test/velnor/disk/diskrig.h"
#include "velnor/communication/message/teskreadmemorysdmessage.h"
#include "velnor/disk/dravodiskreaddriver.h"

namespace velnor::Disk::testing {
namespace {

using sim::CommandKey;
using sim::DeviceReply;
using sim::HostMessage;

constexpr uint8_t RawSDRead = 0x51;

class DravoTest : public SDReadDriverTest<DravoDiskReadDriver> {
protected:
	std::vector<HostMessage> rawReads() {
		std::vector<HostMessage> out;
		for (const auto& message : rig.device->received())
			if (message.kind == HostMessage::Kind::Unframed)
				out.push_back(message);
		return out;
	}
};

TEST_F(DravoTest, RawReadIsSevenUnframedBytes) {
	struct Case {
		uint64_t position;
		size_t amount;
		Bytes wire;
	};
	// After the command byte come the sector in four bytes and the length in two, both low byte
	// first. Position 0x400 is sector 2, and 0xFE00 bytes become 00 FE; 0x1FFE00 is sector 0xFFF,
	// the last of the 2 MiB card.
	const std::vector<Case> cases = {
	    {0x400, 0xFE00, {0x51, 0x02, 0x00, 0x00, 0x00, 0x00, 0xFE}},
	    {0, 512, {0x51, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}},
	    {0x1FFE00, 512, {0x51, 0xFF, 0x0F, 0x00, 0x00, 0x00, 0x02}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.position);
		rig.device->clearReceived();
		Bytes got(c.amount);
		EXPECT_EQ(readBlock(c.position, got), c.amount);
		EXPECT_EQ(got, rig.disk.read(SD, c.position, c.amount));
		const auto sent = rawReads();
		ASSERT_EQ(sent.size(), 1u);
		EXPECT_EQ(sent[0].wire, c.wire);
	}
	// Nothing else went out, framed or not.
	EXPECT_EQ(rig.device->parserStats().strayBytes, 0u);
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(DravoTest, RefusesWhatTheRequestCannotCarry) {
	struct Case {
		const char* name;
		uint64_t position;
		size_t amount;
	};
	// 0xFE00 is the largest number of whole sectors, in bytes, that a 16-bit length can hold; one
	// sector more makes 0x10000. Position 0x20000000000 divided by 512 is 2 to the power of 32,
	// which cut to four bytes would ask for sector 0.
	const std::vector<Case> cases = {
	    {"more than 0xFE00 bytes", 0, 0xFE00 + 512},
	    {"not whole sectors", 0, 100},
	    {"misaligned", 3, 512},
	    {"sector beyond 32 bits", 0x20000000000, 512},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Bytes got(c.amount);
		EXPECT_EQ(readBlock(c.position, got), std::nullopt);
	}
	EXPECT_TRUE(rig.device->received().empty());
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(DravoTest, ReadsLargeRangesThroughASplittingLink) {
	rig.driver->splitDeliveries(13, 7);
	Bytes got(0x10000);
	EXPECT_EQ(
	    driver.readLogicalDisk(*rig.com, rig.report(), 0x300, got.data(), got.size(), SplitLinkBudget, MemoryType::SD),
	    got.size());
	EXPECT_EQ(got, rig.disk.read(SD, 0x300, got.size()));
	// Both requests start at multiples of 0xFE00, the most that one can carry, and not at the
	// sector that holds 0x300. Sector 0x7F is 0xFE00 / 512; the second request covers the tail up
	// to 0x10300.
	EXPECT_EQ(rig.sectors(DiskRequest::RawSDRead), (std::vector<uint64_t>{0, 0x7F}));
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(DravoTest, AnswersThatDoNotFitFailTheRead) {
	const auto sd = [](size_t size) {
		auto message = std::make_shared<TeskReadMemorySDMessage>();
		message->data.assign(size, 0x23);
		return std::shared_ptr<Message>(message);
	};
	const auto plain = std::make_shared<RawMessage>();
	plain->network = Network(Network::NetID::TESK_MEMORY_SD_READ);
	plain->data.assign(512, 0x23);
	struct Case {
		const char* name;
		std::vector<std::shared_ptr<Message>> answer;
	};
	// The second answer fits at first and overruns only with its last message, 512 + 1024 against
	// 1024. In the third, the two SD messages would fill the request by themselves, so the foreign
	// message has to fail the read and not just be skipped.
	const std::vector<Case> cases = {
	    {"one message larger than asked for", {sd(1536)}},
	    {"a later message running past the end", {sd(512), sd(1024)}},
	    {"another class on the SD network", {plain, sd(512), sd(512)}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		DravoDiskReadDriver fresh;
		// The messages go straight to the communication object, past the link and the decoder, and
		// the device itself sends nothing. The handler holds its own copy of them because it stays
		// installed on the rig's device after the cases are gone.
		rig.device->setHandler(CommandKey::Unframed(RawSDRead), [this, answer = c.answer](const HostMessage&) {
			for (const auto& message : answer)
				rig.com->dispatchMessage(message);
			return std::vector<DeviceReply>{};
		});
		// 1024 bytes asked for, then a canary that must stay untouched.
		Bytes got(1024 + 64, 0x5C);
		EXPECT_EQ(fresh.readLogicalDiskAligned(*rig.com, rig.report(), 0, got.data(), 1024, 500ms, MemoryType::SD),
		          std::nullopt);
		EXPECT_EQ(Bytes(got.begin() + 1024, got.end()), Bytes(64, 0x5C));
	}
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(DravoTest, MissingBytesAreATimeOut) {
	struct Case {
		const char* name;
		DiskFault fault;
	};
	const std::vector<Case> cases = {
	    {"silent", DiskFault::Silent()},
	    {"last message malformed on the wire", DiskFault::Short(1)},
	    {"answer on another network", DiskFault::WrongNetwork(21)},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		DravoDiskReadDriver fresh;
		rig.disk.queueFaults(DiskRequest::RawSDRead, {c.fault});
		Bytes got(1024);
		EXPECT_EQ(fresh.readLogicalDiskAligned(*rig.com, rig.report(), 0, got.data(), 1024, 60ms, MemoryType::SD),
		          std::nullopt);
	}
	// What the pipeline reports about a malformed message would go to pipelineReports, not here.
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(DravoTest, LateAnswerIsNotTakenForTheNextRequest) {
	rig.disk.queueFaults(DiskRequest::RawSDRead, {DiskFault::Late(140ms), DiskFault::Late(60ms)});
	Bytes first(1024), second(1024);
	// The first read gives up at 100 ms and its answer is due at 140 ms, ahead of the answer to
	// the second request. Both are 1024 bytes long, so only comparing the contents tells them
	// apart.
	EXPECT_EQ(readBlock(0, first, 100ms), std::nullopt);
	EXPECT_EQ(readBlock(8192, second), 1024u);
	EXPECT_EQ(second, rig.disk.read(SD, 8192, 1024));
}

TEST_F(DravoTest, TheRestOfAStalledAnswerIsNotTakenForTheNextRequest) {
	// The first answer stops after one of its two sectors until well after
	// the request was given up; the device answers in order, so the next
	// answer comes after its rest.
	rig.disk.queueFaults(DiskRequest::RawSDRead, {DiskFault::Stalled(1, 300ms), DiskFault::Late(300ms)});
	Bytes first(1024), second(1024);
	EXPECT_EQ(readBlock(0, first, 100ms), std::nullopt);
	EXPECT_EQ(readBlock(8192, second), 1024u);
	EXPECT_EQ(second, rig.disk.read(SD, 8192, 1024));
}

// The multi-channel models answer raw reads with SD-card read records.
TEST(DravoOverTheRecordStream, ReadsThroughSDCardReadRecords) {
	// The fixture's rig is built without the record stream, so this test makes its own.
	DiskRig rig(true);
	DravoDiskReadDriver driver;
	rig.driver->splitDeliveries(13, 7);
	Bytes got(0x10000);
	EXPECT_EQ(
	    driver.readLogicalDisk(*rig.com, rig.report(), 0x300, got.data(), got.size(), SplitLinkBudget, MemoryType::SD),
	    got.size());
	EXPECT_EQ(got, rig.disk.read(SD, 0x300, got.size()));
	EXPECT_EQ(rig.sectors(DiskRequest::RawSDRead), (std::vector<uint64_t>{0, 0x7F}));
	EXPECT_TRUE(rig.reports.taken().empty());
	EXPECT_TRUE(rig.pipelineReports.taken().empty());
}

} // namespace
} // namespace velnor::Disk::testing
