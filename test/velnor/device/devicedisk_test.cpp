/*
 * Runs a device model's logical disk calls against a simulated disk and compares the results with
 * what the test put there. A typical test builds a FAT image, inserts it as the card, opens the
 * model and then reads, writes or asks for size and offset. The state that ties the calls together
 * is positionOffset in the read driver: a lookup of LOG_DATA.ZYL sets it to the file's position on
 * the card, and later reads and the size depend on it. The returned values, the reported events
 * and the disk's request log together show which path a call took.
 */
#include "test/doubles/fatimage.h"
#include "test/velnor/device/diskmodel.h"

#include <future>
#include <thread>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Type = APIEvent::Type;
using sim::DiskRequest;
using sim::FatImage;
using sim::FatImageSpec;

constexpr auto SD = Disk::MemoryType::SD;

// The sector term matters because i * 13 repeats after 256 bytes, which would make all sectors
// alike. Byte 0 is 1 and byte 512 is 2, so a read that is one sector off shows up.
Bytes LogContents(size_t size) {
	Bytes bytes(size);
	for (size_t i = 0; i < size; i++)
		bytes[i] = uint8_t(i * 13 + i / 512 + 1);
	return bytes;
}

struct CardCase {
	const char* name;
	int fatBits;
	uint64_t volumeBytes;
	int sectorsPerCluster;
};

// GoogleTest finds this by argument lookup when it prints a parameter; otherwise it would dump the
// struct's raw bytes.
void PrintTo(const CardCase& card, std::ostream* out) {
	*out << card.name;
}

// Not a multiple of 512: 300000 is 585 sectors and 480 bytes, so a read of the last 512 bytes
// starts inside a sector.
constexpr size_t LogBytes = 300000;

class CardReadTest : public DiskDeviceTest<CardModel>, public ::testing::WithParamInterface<CardCase> {
protected:
	void SetUp() override {
		DiskDeviceTest::SetUp();
		const CardCase& card = GetParam();
		auto made = FatImage::Make(FatImageSpec{card.fatBits, card.volumeBytes, card.sectorsPerCluster, true, {},
		                                        {{"README.TXT", Bytes(3000, 'r')}, {"LOG_DATA.ZYL", LogContents(LogBytes)}}});
		// A fatal failure here makes GoogleTest skip the test body, so the tests can dereference
		// image without a check.
		ASSERT_TRUE(made);
		image.emplace(std::move(*made));
		insertCard(image->bytes());
	}

	std::optional<FatImage> image;
};

TEST_P(CardReadTest, ReadsTheLogFileWhereMtoolsPutIt) {
	auto& model = open();
	Bytes read(LogBytes);

	ASSERT_EQ(model.readLogicalDisk(0, read.data(), read.size(), 5000ms, SD), LogBytes);

	EXPECT_EQ(read, LogContents(LogBytes));
	EXPECT_EQ(model.diskReadDriver->positionOffset, image->filePosition("LOG_DATA.ZYL"));
	// Positions already count from the start of the log file, so its offset is 0 although the file
	// lies further into the card.
	EXPECT_EQ(model.getZylOffsetInLogicalDisk(), 0u);
}

TEST_P(CardReadTest, LooksTheLogFileUpOnlyOnce) {
	auto& model = open();
	Bytes read(512);
	ASSERT_EQ(model.readLogicalDisk(0, read.data(), read.size(), 5000ms, SD), 512u);
	// Drops the requests of the lookup and the first read, leaving only those of the second read
	// to check.
	disk->clearRequests();

	ASSERT_EQ(model.readLogicalDisk(LogBytes - 512, read.data(), read.size(), 5000ms, SD), 512u);

	const uint64_t logStart = *image->filePosition("LOG_DATA.ZYL");
	// A request may start up to 262144 bytes before the wanted data. That data begins 299488 bytes
	// into the log, so a request starting less than 37344 bytes into the file, or ahead of it,
	// fails the check.
	for (const auto& request : disk->requests())
		EXPECT_GE(request.sector * 512 + 0x40000, logStart + LogBytes - 512) << "a lookup read sector " << request.sector;
	const Bytes log = LogContents(LogBytes);
	EXPECT_EQ(read, Bytes(log.end() - 512, log.end()));
}

// No read comes first: asking for the offset runs the lookup by itself and leaves the shift in the
// driver.
TEST_P(CardReadTest, GetZylOffsetStoresTheShift) {
	auto& model = open();

	EXPECT_EQ(model.getZylOffsetInLogicalDisk(), 0u);

	EXPECT_EQ(model.diskReadDriver->positionOffset, image->filePosition("LOG_DATA.ZYL"));
}

// The number of clusters decides the FAT type. At one sector per cluster, 40 MiB gives about 81920
// clusters, more than FAT16 can address.
INSTANTIATE_TEST_SUITE_P(Cards, CardReadTest,
                         ::testing::Values(CardCase{"FAT12", 12, 2 << 20, 0}, CardCase{"FAT16", 16, 16 << 20, 0},
                                           CardCase{"FAT32", 32, 40 << 20, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

using CardDiskTest = DiskDeviceTest<CardModel>;

TEST_F(CardDiskTest, WithoutALogFileNothingIsReadAndTheNextReadLooksAgain) {
	// The first file shares only the extension, so the whole name has to match. The second has the
	// right name but no data to point at.
	const sim::FatFile cases[] = {{"OTHER.ZYL", Bytes(100, 1)}, {"LOG_DATA.ZYL", Bytes{}}};
	for (const auto& file : cases) {
		SCOPED_TRACE(file.contents.empty() ? "an empty log file" : "no log file");
		const auto image = FatImage::Make(FatImageSpec{16, 16 << 20, 0, true, {}, {file}});
		ASSERT_TRUE(image);
		insertCard(image->bytes());
		auto& model = open();
		Bytes read(512);

		EXPECT_EQ(model.readLogicalDisk(0, read.data(), read.size(), 2000ms, SD), std::nullopt);
		EXPECT_EQ(model.getZylOffsetInLogicalDisk(), std::nullopt);
		EXPECT_EQ(model.diskReadDriver->positionOffset, 0u);
		// With the log cleared, the extraction count below belongs to the second read alone and
		// shows that a failed lookup is not remembered.
		disk->clearRequests();
		EXPECT_EQ(model.readLogicalDisk(0, read.data(), read.size(), 2000ms, SD), std::nullopt);
		EXPECT_GT(disk->count(DiskRequest::Extraction), 0u);
		model.close();
	}
}

// Past its first piece the log file would give another file's bytes.
TEST_F(CardDiskTest, AFragmentedLogFileIsNotReadAndTheEventNamesWhy) {
	FatImageSpec spec{16, 16 << 20, 0, true, {}, {}};
	// Removing the middle file leaves a gap of about 3000 bytes. The log fills it and continues
	// behind AFTER.BIN, which gives two pieces.
	spec.files = {{"FIRST.BIN", Bytes(3000, 1)}, {"HOLE.BIN", Bytes(3000, 2)}, {"AFTER.BIN", Bytes(3000, 3)}};
	auto image = FatImage::Make(spec);
	ASSERT_TRUE(image);
	ASSERT_TRUE(image->remove("HOLE.BIN"));
	ASSERT_TRUE(image->add({"LOG_DATA.ZYL", LogContents(LogBytes)}));
	ASSERT_EQ(image->fragments("LOG_DATA.ZYL"), 2u);
	insertCard(image->bytes());
	auto& model = open();
	Bytes read(512);

	EXPECT_EQ(model.readLogicalDisk(0, read.data(), read.size(), 2000ms, SD), std::nullopt);
	EXPECT_EQ(model.getZylOffsetInLogicalDisk(), std::nullopt);

	// One event from the read and one from the offset call, as each runs its own lookup.
	EXPECT_EQ(events(APIEvent::Type::ZylLogFileNotContiguous), 2u);
	EXPECT_EQ(model.diskReadDriver->positionOffset, 0u);
}

TEST_F(CardDiskTest, SizeIsWhatTheDeviceReportsLessTheShiftNeverBelowZero) {
	// 512 * 8192 gives a disk of 4194304 bytes. The shift is set by hand below, so no card is
	// needed.
	simulated->updateProfile([](sim::DeviceProfile& profile) {
		profile.logicalDisk = {1, 512, 0, 8192};
	});
	auto& model = open();
	EXPECT_EQ(model.getLogicalDiskSize(), 512u * 8192);

	model.diskReadDriver->positionOffset = 1 << 20;
	EXPECT_EQ(model.getLogicalDiskSize(), 512u * 8192 - (1 << 20));

	// One byte more than the disk holds: a plain unsigned subtraction would wrap to a huge size.
	model.diskReadDriver->positionOffset = 512u * 8192 + 1;
	EXPECT_EQ(model.getLogicalDiskSize(), 0u);
}

TEST_F(CardDiskTest, ConnectedIsTheDevicesFlag) {
	auto& model = open();
	EXPECT_EQ(model.isLogicalDiskConnected(), true);

	// Changed while the model is open, so the next call has to ask the device again instead of
	// using an earlier answer.
	simulated->updateProfile([](sim::DeviceProfile& profile) { profile.logicalDisk.connected = 0; });
	EXPECT_EQ(model.isLogicalDiskConnected(), false);

	// Silence is told apart from "not connected": the result is empty, not false, and both calls
	// report a timeout.
	simulated->setBehaviour(sim::CommandKey::Of(sim::command::GetLogicalDiskInfo), sim::Behaviour::Silent());
	EXPECT_EQ(model.isLogicalDiskConnected(), std::nullopt);
	EXPECT_EQ(model.getLogicalDiskSize(), std::nullopt);
	EXPECT_EQ(events(Type::Timeout), 2u);
}

TEST_F(CardDiskTest, RefusesMissingArgumentsAndClosedDevices) {
	auto& model = open();
	Bytes buffer(512);
	EXPECT_EQ(model.readLogicalDisk(0, nullptr, 512, 1000ms, SD), std::nullopt);
	// A timeout of zero or less counts as a missing argument, just like a null buffer.
	EXPECT_EQ(model.readLogicalDisk(0, buffer.data(), 512, 0ms, SD), std::nullopt);
	EXPECT_EQ(model.writeLogicalDisk(0, nullptr, 512, 1000ms, SD), std::nullopt);
	EXPECT_EQ(model.writeLogicalDisk(0, buffer.data(), 512, -1ms, SD), std::nullopt);
	EXPECT_EQ(events(Type::RequiredParameterNull), 4u);

	model.close();
	EXPECT_EQ(model.readLogicalDisk(0, buffer.data(), 512, 1000ms, SD), std::nullopt);
	EXPECT_EQ(model.writeLogicalDisk(0, buffer.data(), 512, 1000ms, SD), std::nullopt);
	EXPECT_EQ(model.getZylOffsetInLogicalDisk(), std::nullopt);
	EXPECT_EQ(model.getLogicalDiskSize(), std::nullopt);
	EXPECT_EQ(model.isLogicalDiskConnected(), std::nullopt);
	EXPECT_EQ(events(Type::DeviceCurrentlyClosed), 5u);
	// The refusals happen on the host, before a message goes out to the device.
	EXPECT_TRUE(simulated->received().empty());
}

TEST_F(CardDiskTest, WritesWaitForTheDiskMutex) {
	auto& model = open();
	const Bytes data(512, 0x77);
	std::unique_lock held(model.diskMutex);
	// The async policy is needed: a deferred task would not start until get(), and wait_for would
	// return deferred instead of timeout.
	auto write = std::async(std::launch::async,
	                        [&] { return model.writeLogicalDisk(512, data.data(), data.size(), 2000ms, SD); });

	EXPECT_EQ(write.wait_for(200ms), std::future_status::timeout);
	// Must come before get(), which would otherwise wait for a write that is itself waiting for
	// this lock.
	held.unlock();

	EXPECT_EQ(write.get(), 512u);
	EXPECT_EQ(disk->read(sim::diskproto::SD, 512, 512), data);
}

TEST_F(CardDiskTest, SetWriteBlocksReachesTheDriver) {
	auto& model = open();
	model.setWriteBlocks(false);
	EXPECT_FALSE(model.com->driver->blockOnFullQueue);
	model.setWriteBlocks(true);
	EXPECT_TRUE(model.com->driver->blockOnFullQueue);
}

// The card's read driver, taking at least `pause` over every read and noting
// the time each read is given.
class PacedReadDriver : public Disk::ExtExtractorDiskReadDriver {
public:
	std::optional<uint64_t> readLogicalDisk(Communication& com, EventReporter report, uint64_t position,
	                                        uint8_t* into, uint64_t amount, std::chrono::milliseconds timeout,
	                                        Disk::MemoryType memType) override {
		// Noted before the pause, so the time slept here shows up in the timeout of the next read.
		given.push_back(timeout);
		std::this_thread::sleep_for(pause);
		return ExtExtractorDiskReadDriver::readLogicalDisk(com, report, position, into, amount, timeout, memType);
	}

	std::chrono::milliseconds pause{20};
	std::vector<std::chrono::milliseconds> given;
};

using PacedCardDiskTest = DiskDeviceTest<DiskModel<PacedReadDriver, Disk::TeskMemoryDiskDriver>>;

TEST_F(PacedCardDiskTest, TheLookupSpendsTheReadsTime) {
	const auto image = FatImage::Make(FatImageSpec{16, 16 << 20, 0, true, {}, {{"LOG_DATA.ZYL", LogContents(2000)}}});
	ASSERT_TRUE(image);
	insertCard(image->bytes());
	auto& model = open();
	// The cast holds because this model is instantiated with PacedReadDriver as its read driver.
	auto& driver = static_cast<PacedReadDriver&>(*model.diskReadDriver);
	Bytes read(512);

	ASSERT_EQ(model.readLogicalDisk(0, read.data(), read.size(), 5000ms, SD), 512u);

	// The lookup's reads, then the read itself: each gets what the reads before it left.
	ASSERT_GE(driver.given.size(), 2u);
	EXPECT_EQ(driver.given.front(), 5000ms);
	// The sleep lasts at least 20 ms, so from 5000 ms the second read gets at most 4980 ms and the
	// third at most 4960 ms.
	for (size_t i = 1; i < driver.given.size(); i++)
		EXPECT_LE(driver.given[i], driver.given[i - 1] - driver.pause) << "read " << i;
	const Bytes log = LogContents(2000);
	EXPECT_EQ(read, Bytes(log.begin(), log.begin() + 512));
}

using MemoryDiskTest = DiskDeviceTest<MemoryModel>;

TEST_F(MemoryDiskTest, DriversThatAgreeNeedNoLookup) {
	disk->fillPattern(sim::diskproto::SD, 3);
	auto& model = open();
	Bytes read(1024);

	EXPECT_EQ(model.getZylOffsetInLogicalDisk(), 0u);
	ASSERT_EQ(model.readLogicalDisk(512, read.data(), read.size(), 2000ms, SD), 1024u);

	EXPECT_EQ(read, disk->read(sim::diskproto::SD, 512, 1024));
	// The read of 1024 bytes accounts for both requests; a lookup would have added its own.
	EXPECT_EQ(disk->requests().size(), 2u);
	EXPECT_EQ(model.diskReadDriver->positionOffset, 0u);
}

} // namespace
} // namespace velnor::test
