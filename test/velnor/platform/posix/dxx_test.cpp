// The USB transport over the USB access library, with a fake sysfs tree for
// its searches and FakeUsb playing the devices behind the system calls: the
// simulated device's byte protocol flows through the library both ways.
#include "test/doubles/fakeusb.h"
#include "test/doubles/fakeusbsysfs.h"
#include "test/velnor/platform/posix/closeflushtesting.h"
#include "test/velnor/platform/posix/drivertesting.h"
#include "test/velnor/platform/posix/pivotdtesting.h"
#include "velnor/platform/posix/dxx.h"
#include "velnor/platform/posix/usbvendor.h"

#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using velnor::testing::ReadFromRing;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using Type = APIEvent::Type;

Bytes pattern(size_t size) {
	// The index times 11 alone repeats after 256 bytes; adding the number of the 512-byte block
	// shifts each block by one, so a lost or swapped packet shows. Index 0 gives 0, while index
	// 512 gives 5632 + 1, which is 1 in a byte. The whole repeats after 128 KiB.
	Bytes bytes(size);
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<uint8_t>(i * 11 + (i >> 9));
	return bytes;
}

TEST(DXXFiltersTest, AreTheMakersProductsInTheirOrder) {
	// The order is compared too: 0x1205 comes before 0x1203, so a table sorted by product would
	// fail.
	const std::vector<std::pair<libtorvik_device_type, uint16_t>> expected = {
	    {0, 0x0005}, {0, 0x0006}, {0, 0x0601}, {0, 0x0701}, {0, 0x0801}, {0, 0x0901},
	    {0, 0x1000}, {1, 0x1201}, {1, 0x1202}, {1, 0x1205}, {1, 0x1203}, {1, 0x1204},
	    {1, 0x1206}, {1, 0x1207}, {1, 0x1208}, {1, 0x1209}, {1, 0x1210},
	};
	std::vector<std::pair<libtorvik_device_type, uint16_t>> table;
	for (const auto& filter : DXX::Filters()) {
		EXPECT_EQ(filter.vendor_id, UsbVendorId);
		table.emplace_back(filter.type, filter.product_id);
	}
	EXPECT_EQ(table, expected);
}

// Holds the two halves of a plugged device: the sysfs entry that the search reads and the FakeUsb
// node that an open reaches. plugIn makes both from one device number, and driverFor turns a
// search result into a driver. The driver's callback captures the fixture, so no driver may
// outlive it.
class DXXTest : public ::testing::Test {
protected:
	void SetUp() override {
		// Events left by an earlier test would otherwise spoil the counts taken with TakeEvents.
		testing::ResetEvents();
		if (!sim::FakeUsbSysfs::Available())
			GTEST_SKIP() << "needs a fake /sys/bus of its own (test/doubles/with-fake-sysfs)";
	}

	// A device of the bulk-request kind (product 0x1201) on bus 1.
	std::shared_ptr<sim::FakeUsbDevice> plugIn(const std::string& entry, int number, const std::string& serial,
	                                           uint16_t product = 0x1201) {
		// The split follows the filter table, where 0x1000 is the last product of type 0. So
		// 0x0601 gets 64-byte packets and in endpoint 0x81, and 0x1201 gets 512-byte packets and
		// 0x82.
		const auto type = product < 0x1201 ? LIBTORVIK_DEVICE_TYPE_BULK_STATUS : LIBTORVIK_DEVICE_TYPE_BULK_REQUEST;
		const std::vector<sim::UsbEndpoint> endpoints =
		    type == LIBTORVIK_DEVICE_TYPE_BULK_REQUEST ? std::vector<sim::UsbEndpoint>{{0x82, 512}, {0x02, 512}}
		                                               : std::vector<sim::UsbEndpoint>{{0x81, 64}, {0x02, 64}};
		sysfs.add(entry, sim::UsbDescriptors(UsbVendorId, product, 1, endpoints), "1\n",
		          std::to_string(number) + "\n", serial + "\n");
		char path[32];
		// Must equal the path the search builds from busnum and devnum, with three digits each:
		// number 5 gives /dev/bus/usb/001/005. Otherwise the driver finds the entry but not this
		// chip.
		std::snprintf(path, sizeof(path), "/dev/bus/usb/001/%03d", number);
		sim::DeviceProfile profile;
		profile.serial = serial.substr(0, 6);
		return usb.plug(path, type, std::make_shared<sim::SimulatedDevice>(profile));
	}

	std::vector<FoundDevice> find() {
		std::vector<FoundDevice> found;
		DXX::Find(found);
		return found;
	}

	std::unique_ptr<Driver> driverFor(const FoundDevice& found) {
		// Each call overwrites the record handed to the driver before it, so the tests keep one
		// driver at a time.
		record = teskdevice_t(found, 0);
		return found.makeDriver(
		    [this](Type type, APIEvent::Severity) {
			    // The lock lets the driver report from a thread of its own.
			    std::lock_guard lock(eventsMutex);
			    reported.push_back(type);
		    },
		    record);
	}

	sim::FakeUsbSysfs sysfs;
	sim::FakeUsb usb;
	teskdevice_t record;
	std::mutex eventsMutex;
	std::vector<Type> reported;
};

TEST_F(DXXTest, FindsOneRecordPerDeviceOfTheTable) {
	plugIn("1-1", 5, "DX0001");
	plugIn("1-2", 6, "DS0002", 0x0601);
	// The maker's vendor id with a product the table lacks, which the search must pass over.
	sysfs.add("1-3", sim::UsbDescriptors(UsbVendorId, 0x4444, 1, {{0x81, 64}, {0x02, 64}}), "1\n", "7\n",
	          "ZZ0003\n");
	const auto found = find();
	ASSERT_EQ(found.size(), 2u);
	// A set, because the order in which the library lists devices isn't fixed.
	std::set<std::string> serials;
	for (const auto& device : found) {
		serials.insert(device.serial);
		EXPECT_EQ(device.handle, 0);
		EXPECT_EQ(device.productId, 0);
		EXPECT_TRUE(device.makeDriver);
	}
	EXPECT_EQ(serials, (std::set<std::string>{"DX0001", "DS0002"}));
}

// The serials differ in their sixth character only, and each device is opened
// in turn, so that whichever the library lists first, a shorter compare would
// open the wrong one for one of them.
TEST_F(DXXTest, OpenPicksItsDeviceBySerial) {
	const std::map<std::string, std::shared_ptr<sim::FakeUsbDevice>> chips = {
	    {"DX0001", plugIn("1-1", 5, "DX0001")}, {"DX0002", plugIn("1-2", 6, "DX0002")}};
	const auto found = find();
	ASSERT_EQ(found.size(), chips.size());
	for (const auto& wanted : found) {
		SCOPED_TRACE(wanted.serial);
		auto driver = driverFor(wanted);
		ASSERT_TRUE(driver->open());
		for (const auto& [serial, chip] : chips)
			EXPECT_EQ(chip->open(), serial == wanted.serial) << serial;
		// Closed before the next turn, which expects this chip to be shut again.
		EXPECT_TRUE(driver->close());
	}
}

TEST_F(DXXTest, BytesFlowBothWaysThroughTheLibrary) {
	const auto chip = plugIn("1-1", 5, "DX0001");
	const auto found = find();
	ASSERT_EQ(found.size(), 1u);
	auto driver = driverFor(found[0]);
	ASSERT_TRUE(driver->open());

	// A frame for a bus in the network long form: [AA 0C][u16 p + 7][u16 NetID][p bytes].
	const Bytes data = pattern(1001);
	Bytes packet(6 + data.size() + 1);
	// The length counts the whole packet: 1001 data bytes, 6 header bytes and the last byte make
	// 1008, or 0x03F0, sent low byte first as F0 03.
	const size_t length = data.size() + 7;
	const uint8_t header[] = {0xAA, 0x0C, uint8_t(length), uint8_t(length >> 8), 0x01, 0x00};
	std::copy(std::begin(header), std::end(header), packet.begin());
	std::copy(data.begin(), data.end(), packet.begin() + 6);
	packet.back() = 0x41;
	ASSERT_TRUE(driver->write(packet));
	std::optional<sim::HostMessage> transmitted;
	const auto deadline = Clock::now() + 10s;
	// The write only queues the packet, so the device is polled until it has taken the frame apart
	// or the time is up.
	while (!transmitted && Clock::now() < deadline) {
		for (const auto& message : chip->device()->received())
			if (message.kind == sim::HostMessage::Kind::Transmit)
				transmitted = message;
		std::this_thread::sleep_for(5ms);
	}
	// Stops here after a timeout, since the empty optional must not be dereferenced below.
	ASSERT_TRUE(transmitted);
	EXPECT_EQ(transmitted->payload, data);

	// 300 KiB fill 600 packets of 512 bytes, so the comparison covers order and loss over many
	// transfers.
	const Bytes sent = pattern(300 * 1024);
	chip->device()->sendRawBytes(sent);
	EXPECT_EQ(ReadFromRing(*driver, sent.size()), sent);
	EXPECT_TRUE(driver->close());
	EXPECT_FALSE(chip->open());
}

// What going offline writes right before the close (the disable, the LED
// state) reaches the device instead of dying in the queue, for both kinds
// of chip.
TEST_F(DXXTest, CloseSendsWhatWasQueuedBeforeIt) {
	struct Chip {
		const char* entry;
		int number;
		const char* serial;
		uint16_t product;
	};
	for (const auto& [entry, number, serial, product] : {Chip{"1-1", 5, "DS0005", 0x0601}, Chip{"1-2", 6, "DX0006", 0x1201}}) {
		SCOPED_TRACE(serial);
		const auto chip = plugIn(entry, number, serial, product);
		std::unique_ptr<Driver> driver;
		// On the second turn the first chip is still plugged in and found as well, so the driver
		// is picked by serial.
		for (const auto& found : find())
			if (std::string(found.serial) == serial)
				driver = driverFor(found);
		ASSERT_TRUE(driver);
		// Whether a queued command gets lost depends on timing, so one good round would prove
		// little.
		for (int round = 0; round < 10; ++round) {
			SCOPED_TRACE(round);
			// Without this, the wait in LedStatesTold would be met by the commands of earlier
			// rounds, and their states would be listed again.
			chip->device()->clearReceived();
			ASSERT_TRUE(driver->open());
			testing::WriteLedStatesThenClose(*driver);
			EXPECT_EQ(testing::LedStatesTold(*chip->device()), testing::LedStatesWritten());
		}
	}
	EXPECT_EQ(testing::TakeEvents().size(), 0u);
}

TEST_F(DXXTest, AnUnpluggedDeviceDisconnectsTheDriverAndCloseEndsItsThreads) {
	const auto chip = plugIn("1-1", 5, "DX0001");
	const auto found = find();
	ASSERT_EQ(found.size(), 1u);
	auto driver = driverFor(found[0]);
	ASSERT_TRUE(driver->open());
	// Drops whatever the open reported, so that the single event expected below comes from the
	// unplugging.
	testing::TakeEvents();
	chip->unplug();
	const auto deadline = Clock::now() + 5s;
	while (!driver->disconnected && Clock::now() < deadline)
		std::this_thread::sleep_for(5ms);
	EXPECT_TRUE(driver->disconnected);
	const auto events = testing::TakeEvents();
	ASSERT_EQ(events.size(), 1u);
	EXPECT_EQ(events[0].getType(), Type::DXXErrorSys);
	EXPECT_EQ(events[0].getSeverity(), APIEvent::Severity::Warning);

	// A thread still waiting on the lost device would hold up the close, and the one-second bound
	// makes that show.
	const auto started = Clock::now();
	EXPECT_TRUE(driver->close());
	EXPECT_LT(Clock::now() - started, 1s);
	EXPECT_FALSE(driver->isOpen());
}

TEST_F(DXXTest, OpenOfADeviceThatIsGoneFails) {
	plugIn("1-1", 5, "DX0001");
	const auto found = find();
	ASSERT_EQ(found.size(), 1u);
	// Only the sysfs entry goes; the chip stays plugged into FakeUsb. The open can therefore fail
	// only by looking the device up again instead of relying on the earlier search.
	sysfs.remove("1-1");
	auto driver = driverFor(found[0]);
	testing::TakeEvents();
	EXPECT_FALSE(driver->open());
	const auto events = testing::TakeEvents();
	ASSERT_EQ(events.size(), 1u);
	EXPECT_EQ(events[0].getType(), Type::DeviceDisconnected);
}

TEST_F(DXXTest, CloseOfADriverNeverOpenedSaysSo) {
	plugIn("1-1", 5, "DX0001");
	auto driver = driverFor(find().at(0));
	EXPECT_FALSE(driver->close());
	// This report arrives through the callback given to makeDriver, and exactly once.
	EXPECT_EQ(reported, std::vector<Type>{Type::DeviceCurrentlyClosed});
}

TEST_F(DXXTest, DestroyingAnOpenDriverClosesItsDevice) {
	const auto chip = plugIn("1-1", 5, "DX0001");
	auto driver = driverFor(find().at(0));
	ASSERT_TRUE(driver->open());
	// No close comes first, so giving the device back is left to the destructor.
	driver.reset();
	EXPECT_FALSE(chip->open());
}

} // namespace
} // namespace velnor
