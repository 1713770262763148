/*
 * Exercises the memory disk driver against a simulated device, one 512-byte sector at a time. Most
 * tests call the aligned transfers directly, where a timed-out read gives 0 and a refused one
 * gives an empty optional. Others go through readLogicalDisk of the base, which turns both into an
 * empty result and adds an event. Replies come either from the simulated disk, with queued faults,
 * or from a handler that dispatches a ready-made message to the host.
 */
#include "test/velnor/disk/diskrig.h"
#include "velnor/communication/message/flashmemorymessage.h"
#include "velnor/communication/message/teskreadmemorysdmessage.h"
#include "velnor/disk/teskmemorydiskdriver.h"

namespace velnor::Disk::testing {
namespace {

using sim::CommandKey;
using sim::DeviceReply;
using sim::HostMessage;

constexpr uint8_t ReadMemory = 0x40;
constexpr uint8_t WriteMemory = 0x41;

class TeskMemoryTest : public DiskTest {
protected:
	TeskMemoryDiskDriver driver;

	// The size of the buffer is the amount requested, so a test asks for a wrong amount simply by
	// passing a buffer of that size.
	std::optional<uint64_t> readBlock(uint64_t position, Bytes& into, MemoryType memType = MemoryType::SD,
	                                  std::chrono::milliseconds timeout = 2000ms) {
		return driver.readLogicalDiskAligned(*rig.com, rig.report(), position, into.data(), into.size(), timeout,
		                                     memType);
	}
	std::optional<uint64_t> writeBlock(uint64_t position, const Bytes& from, MemoryType memType = MemoryType::SD,
	                                   std::chrono::milliseconds timeout = 2000ms) {
		return driver.writeLogicalDiskAligned(*rig.com, rig.report(), position, from.data(), from.size(), timeout,
		                                      memType);
	}
	// The device answers memory reads with this message, handed straight to
	// the host's callbacks as if it had been decoded.
	void answerReadsWith(std::shared_ptr<Message> message) {
		// The handler shares ownership of the message, so it outlives the caller's copy. It
		// returns no replies, so nothing but the dispatched message can answer the read. Setting
		// it again replaces the answer for the next case.
		rig.device->setHandler(CommandKey::Of(ReadMemory), [this, message](const HostMessage&) {
			rig.com->dispatchMessage(message);
			return std::vector<DeviceReply>{};
		});
	}
	// Later matches overwrite earlier ones, so this gives the payload of the newest command of
	// that kind, or an empty one if none was sent.
	Bytes lastPayload(uint8_t command) {
		Bytes payload;
		for (const auto& message : rig.device->received())
			if (message.kind == HostMessage::Kind::Command && message.command == command)
				payload = message.payload;
		return payload;
	}
};

// In the payload the memory type comes first, then the sector as four bytes, low byte first.
// Position 1024 is sector 1024 / 512 = 2, giving 02 00 00 00, and 0x1FFE00 is sector 0xFFF, giving
// FF 0F 00 00.
TEST_F(TeskMemoryTest, RequestsCarryTheSectorAndTheMemoryType) {
	struct Case {
		const char* name;
		// Kept as a raw byte so that a case can use 5, which is cast to MemoryType for the call.
		// The byte goes out unchanged, while the data is expected from the flash image.
		uint8_t memType;
		uint64_t position;
		Bytes payload;
		uint8_t image;
	};
	const std::vector<Case> cases = {
	    {"SD at 1024", 1, 1024, {0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, SD},
	    {"flash at 0", 0, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, Flash},
	    {"another type counts as flash", 5, 512, {0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, Flash},
	    {"the last sector of the card", 1, 0x1FFE00, {0x01, 0xFF, 0x0F, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, SD},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Bytes got(512);
		EXPECT_EQ(readBlock(c.position, got, MemoryType(c.memType)), 512u);
		EXPECT_EQ(lastPayload(ReadMemory), c.payload);
		EXPECT_EQ(got, rig.disk.read(c.image, c.position, 512));
	}

	Bytes block(512);
	for (size_t i = 0; i < block.size(); i++)
		block[i] = uint8_t(i * 5);
	EXPECT_EQ(writeBlock(1536, block), 512u);
	// Position 1536 is sector 3. A write has the same leading seven bytes as a read of that
	// sector, and the data follows directly after them.
	Bytes expected = {0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
	expected.insert(expected.end(), block.begin(), block.end());
	EXPECT_EQ(lastPayload(WriteMemory), expected);
	EXPECT_EQ(rig.disk.read(SD, 1536, 512), block);
	EXPECT_TRUE(rig.reports.taken().empty());
}

// The aligned calls take exactly one sector at a multiple of 512. The last case is aligned and of
// the right size, but its sector number 0x100000000 needs 33 bits and the request has only 32 for
// it. All cases are refused before anything is sent, and without an event.
TEST_F(TeskMemoryTest, RefusesWhatIsNotOneSector) {
	struct Case {
		const char* name;
		uint64_t position;
		size_t amount;
	};
	const std::vector<Case> cases = {
	    {"misaligned", 1, 512},
	    {"less than a sector", 0, 511},
	    {"two sectors", 0, 1024},
	    {"sector beyond 32 bits", uint64_t(0x100000000) * 512, 512},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Bytes bytes(c.amount);
		EXPECT_EQ(readBlock(c.position, bytes), std::nullopt);
		EXPECT_EQ(writeBlock(c.position, bytes), std::nullopt);
	}
	EXPECT_TRUE(rig.device->received().empty());
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(TeskMemoryTest, TakesOnlyTheReplyOfItsMemory) {
	const auto flashReply = std::make_shared<FlashMemoryMessage>();
	flashReply->data.assign(512, 0x21);
	const auto sdReply = std::make_shared<TeskReadMemorySDMessage>();
	sdReply->data.assign(512, 0x23);
	struct Case {
		const char* name;
		MemoryType memType;
		std::shared_ptr<Message> reply;
		std::optional<uint64_t> result;
	};
	// A reply meant for the other memory is passed over rather than treated as an error, so the
	// read waits until its timeout and gives 0, not an empty optional.
	const std::vector<Case> cases = {
	    {"flash read answered on 21", MemoryType::Flash, flashReply, 512},
	    {"SD read answered on 23", MemoryType::SD, sdReply, 512},
	    {"SD read does not take 21", MemoryType::SD, flashReply, 0},
	    {"flash read does not take 23", MemoryType::Flash, sdReply, 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		TeskMemoryDiskDriver fresh;
		answerReadsWith(c.reply);
		Bytes got(512);
		// The short timeout matters for the two mismatched cases, which have to wait it out in
		// full.
		EXPECT_EQ(fresh.readLogicalDiskAligned(*rig.com, rig.report(), 0, got.data(), 512, 100ms, c.memType), c.result);
	}
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(TeskMemoryTest, ChecksTheReplyItTakes) {
	const auto sd = [](size_t size) {
		auto message = std::make_shared<TeskReadMemorySDMessage>();
		message->data.assign(size, 0x23);
		return message;
	};
	// Right network and right size, so the class of the message is the only thing that can make
	// the driver reject it.
	const auto plain = std::make_shared<RawMessage>();
	plain->network = Network(Network::NetID::TESK_MEMORY_SD_READ);
	plain->data.assign(512, 0x23);
	const auto flash = std::make_shared<FlashMemoryMessage>();
	flash->data.assign(511, 0x21);
	struct Case {
		const char* name;
		MemoryType memType;
		std::shared_ptr<Message> reply;
	};
	const std::vector<Case> cases = {
	    {"511 bytes", MemoryType::SD, sd(511)},
	    {"513 bytes", MemoryType::SD, sd(513)},
	    {"another class on the SD network", MemoryType::SD, plain},
	    {"511 bytes of flash", MemoryType::Flash, flash},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		answerReadsWith(c.reply);
		Bytes got(512, 0);
		// Through the base, which reports the empty first block as well.
		EXPECT_EQ(driver.readLogicalDisk(*rig.com, rig.report(), 0, got.data(), 512, 2000ms, c.memType), std::nullopt);
		// The first event comes from the driver rejecting the reply, the second from the base
		// finding that the first block gave no result. The order is part of the check.
		EXPECT_EQ(rig.reports.taken(), (std::vector<Type>{Type::PacketDecodingError, Type::ParameterOutOfRange}));
		// A rejected reply must not be copied even in part, so the buffer keeps its zeros.
		EXPECT_EQ(got, Bytes(512, 0));
	}
}

// Here the reply is already bad on the wire, so decoding fails in the pipeline and is reported
// there. The driver never sees a message and its read runs out of time, which the base reports as
// Timeout. Compare the test above, where a decoded but unsuitable message reaches the driver.
TEST_F(TeskMemoryTest, MalformedReplyOnTheWireIsATimeOut) {
	rig.disk.queueFaults(DiskRequest::MemoryRead, {DiskFault::Short(1)});
	Bytes got(512);
	EXPECT_EQ(driver.readLogicalDisk(*rig.com, rig.report(), 0, got.data(), 512, 100ms, MemoryType::SD), std::nullopt);
	EXPECT_EQ(rig.reports.taken(), std::vector<Type>{Type::Timeout});
	EXPECT_EQ(rig.pipelineReports.taken(), std::vector<Type>{Type::PacketDecodingError});
}

// The two directions differ: a read without an answer gives 0, while a write without an
// acknowledgement gives an empty optional. Neither reports an event at this level.
TEST_F(TeskMemoryTest, SilenceGivesAnEmptyTransferWithoutAnEvent) {
	rig.disk.queueFaults(DiskRequest::MemoryRead, {DiskFault::Silent()});
	rig.disk.queueFaults(DiskRequest::MemoryWrite, {DiskFault::Silent()});
	Bytes block(512);
	EXPECT_EQ(readBlock(0, block, MemoryType::SD, 50ms), 0u);
	EXPECT_EQ(writeBlock(0, block, MemoryType::SD, 50ms), std::nullopt);
	EXPECT_TRUE(rig.reports.taken().empty());
}

TEST_F(TeskMemoryTest, LateReplyIsNotTakenForTheNextRequest) {
	// The answer to sector 1 comes after its request was given up, while
	// the request for sector 2 waits for its own.
	rig.disk.queueFaults(DiskRequest::MemoryRead, {DiskFault::Late(140ms), DiskFault::Late(60ms)});
	// The first read gives up at 100 ms, so its reply, due at 140 ms, lands about 40 ms into the
	// second wait, ahead of the right one at 60 ms. Taking the first reply to arrive would put
	// sector 1 into the second buffer.
	Bytes first(512), second(512);
	EXPECT_EQ(readBlock(512, first, MemoryType::SD, 100ms), 0u);
	EXPECT_EQ(readBlock(1024, second, MemoryType::SD, 2000ms), 512u);
	EXPECT_EQ(second, rig.disk.read(SD, 1024, 512));

	// A late acknowledgement does not confirm a later write the device never
	// acknowledged.
	rig.disk.queueFaults(DiskRequest::MemoryWrite, {DiskFault::Late(140ms), DiskFault::Silent()});
	EXPECT_EQ(writeBlock(512, first, MemoryType::SD, 100ms), std::nullopt);
	// The old acknowledgement arrives about 40 ms into this 400 ms wait. Since the device stays
	// silent about this write, any success here could only come from the earlier one.
	EXPECT_EQ(writeBlock(1024, first, MemoryType::SD, 400ms), std::nullopt);
	// Both writes reached the device once each, so an empty result says the write is unconfirmed,
	// not that it was never sent.
	EXPECT_EQ(rig.disk.count(DiskRequest::MemoryWrite), 2u);
}

} // namespace
} // namespace velnor::Disk::testing
