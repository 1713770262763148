/*
 * Pins down what a caller can learn from a disk driver before using it, and how the driver with no
 * disk behind it refuses work. The first test needs no device, since it only builds drivers and
 * queries them. The second runs on the rig of DiskTest, whose report log and simulated device show
 * what a refused call leaves behind.
 */
#include "test/velnor/disk/diskrig.h"
#include "velnor/disk/dravodiskreaddriver.h"
#include "velnor/disk/extextractordiskreaddriver.h"
#include "velnor/disk/nulldriver.h"
#include "velnor/disk/teskmemorydiskdriver.h"

#include <functional>

namespace velnor::Disk::testing {
namespace {

TEST(DriverCapabilitiesTest, BlockSizesAndAccessOfEveryDriver) {
	struct Case {
		const char* name;
		// Builds a new driver for each case, handed back through the base pointer, so the offset
		// checked below is the one a driver starts with.
		std::function<std::unique_ptr<Driver>()> make;
		std::pair<uint32_t, uint32_t> bounds;
		Access access;
	};
	const std::vector<Case> cases = {
	    {"null", [] { return std::make_unique<NullDriver>(); }, {512, 512}, Access::None},
	    {"memory", [] { return std::make_unique<TeskMemoryDiskDriver>(); }, {512, 512}, Access::ReadWrite},
	    {"raw SD", [] { return std::make_unique<DravoDiskReadDriver>(); }, {512, 0xFE00}, Access::ReadOnly},
	    {"extraction", [] { return std::make_unique<ExtExtractorDiskReadDriver>(); }, {512, 0x40000}, Access::ReadOnly},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const auto driver = c.make();
		EXPECT_EQ(driver->getBlockSizeBounds(), c.bounds);
		EXPECT_EQ(driver->getPossibleAccess(), c.access);
		EXPECT_EQ(driver->positionOffset, 0u);
	}
}

class NullDriverTest : public DiskTest {};

TEST_F(NullDriverTest, EveryTransferIsRefusedAndNothingIsSent) {
	NullDriver driver;
	Bytes buffer(512);
	Communication& com = *rig.com;
	const auto report = rig.report();
	struct Case {
		const char* name;
		std::function<std::optional<uint64_t>()> call;
	};
	// Zero-byte transfers are listed because they must be refused like the others, not pass as
	// trivially complete.
	const std::vector<Case> cases = {
	    {"read of 0 bytes",
	     [&] { return driver.readLogicalDisk(com, report, 0, buffer.data(), 0, 1000ms, MemoryType::SD); }},
	    {"read", [&] { return driver.readLogicalDisk(com, report, 0, buffer.data(), 512, 1000ms, MemoryType::SD); }},
	    {"aligned read",
	     [&] { return driver.readLogicalDiskAligned(com, report, 0, buffer.data(), 512, 1000ms, MemoryType::SD); }},
	    {"write of 0 bytes",
	     [&] { return driver.writeLogicalDisk(com, report, driver, 0, buffer.data(), 0, 1000ms, MemoryType::SD); }},
	    {"write",
	     [&] { return driver.writeLogicalDisk(com, report, driver, 0, buffer.data(), 512, 1000ms, MemoryType::SD); }},
	    {"aligned write",
	     [&] { return driver.writeLogicalDiskAligned(com, report, 0, buffer.data(), 512, 1000ms, MemoryType::SD); }},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.call(), std::nullopt);
		// Taking the reports also empties the log, so each call must add exactly one event of its
		// own.
		EXPECT_EQ(rig.reports.taken(), std::vector<Type>{Type::DiskNotSupported});
	}
	// Checked once after all six calls: a refusal must come before any request goes out.
	EXPECT_TRUE(rig.device->received().empty());
}

} // namespace
} // namespace velnor::Disk::testing
