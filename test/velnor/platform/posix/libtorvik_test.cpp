// The USB access library: its search over a fake sysfs tree of crafted
// descriptors, and its transfers against FakeUsb behind the system-call
// seam.
#include "test/doubles/fakeusb.h"
#include "test/doubles/fakeusbsysfs.h"
#include "velnor/platform/posix/libtorvik.h"

#include <chrono>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The search takes its vendor from the filters, so the tests only need the same id in the
// descriptors and the filters.
constexpr uint16_t Vendor = 0x1234;

std::vector<sim::UsbEndpoint> endpointsOf(libtorvik_device_type type) {
	// Addresses with the top bit set carry data to the host, the others away from it. The
	// bulk-request set has two out endpoints, 0x01 and 0x02, around its in endpoint, while the
	// other set has one for each direction.
	if (type == LIBTORVIK_DEVICE_TYPE_BULK_REQUEST)
		return {{0x01, 512}, {0x82, 512}, {0x02, 512}};
	return {{0x81, 64}, {0x02, 64}};
}

// The records of one search, freed after the test.
struct Search {
	libtorvik_found_device** list = nullptr;
	size_t count = 0;
	libtorvik_status status = LIBTORVIK_STATUS_OK;
	~Search() {
		// An empty search leaves the list null, so the count decides whether there is anything to
		// free.
		if (count != 0)
			libtorvik_free_found(list);
	}
	const libtorvik_found_device& operator[](size_t i) const { return *list[i]; }
};

class TorvikSearchTest : public ::testing::Test {
protected:
	void SetUp() override {
		if (!sim::FakeUsbSysfs::Available())
			GTEST_SKIP() << "needs a fake /sys/bus of its own (test/doubles/with-fake-sysfs)";
	}

	void search(Search& result, const std::vector<libtorvik_device_filter>& filters) {
		// Fills a result the caller owns rather than returning one: a copied Search would free the
		// same list twice.
		result.status = libtorvik_find_devices(filters.data(), filters.size(), &result.list, &result.count);
	}

	sim::FakeUsbSysfs sysfs;
};

TEST_F(TorvikSearchTest, ListsTheDevicesOfTheFiltersWithTheirFirstFiltersType) {
	// The third argument of UsbDescriptors is the number of interfaces, which comes back as
	// interface_count: 1 for this device and 2 for the next.
	sysfs.add("1-1", sim::UsbDescriptors(Vendor, 0x0005, 1, endpointsOf(0)), "1\n", "5\n", "ABC123\n");
	sysfs.add("1-2", sim::UsbDescriptors(Vendor, 0x1201, 2, endpointsOf(1)), "1\n", "17\n", "DX0001\n");
	// The maker's vendor id with a product not in the filters, and a filtered
	// product id under another vendor.
	sysfs.add("1-3", sim::UsbDescriptors(Vendor, 0x4444, 1, endpointsOf(0)), "1\n", "6\n", "ZZ0001\n");
	sysfs.add("2-1", sim::UsbDescriptors(0x9999, 0x0005, 1, endpointsOf(0)), "2\n", "3\n", "ZZ0002\n");

	Search found;
	// Two filters name product 0x1201. Its device must still be listed once, with the type of the
	// earlier filter, BULK_REQUEST and not REPORT.
	search(found, {{LIBTORVIK_DEVICE_TYPE_BULK_STATUS, Vendor, 0x0005},
	               {LIBTORVIK_DEVICE_TYPE_BULK_REQUEST, Vendor, 0x1201},
	               {LIBTORVIK_DEVICE_TYPE_REPORT, Vendor, 0x1201}});
	ASSERT_EQ(found.status, LIBTORVIK_STATUS_OK);
	ASSERT_EQ(found.count, 2u);
	std::vector<std::string> serials = {found[0].serial, found[1].serial};
	// The listing order isn't fixed, so the records are told apart by serial; with two of them, 1
	// - first is the other one.
	const size_t first = serials[0] == "ABC123" ? 0 : 1;
	const auto& status = found[first];
	const auto& request = found[1 - first];

	EXPECT_STREQ(status.serial, "ABC123");
	// busnum and devnum are padded to three digits each: 1 and 5 give 001/005, and the 17 below
	// gives 017.
	EXPECT_STREQ(status.path, "/dev/bus/usb/001/005");
	// The vendor sits in the low 16 bits and the product above it: 0x1234 and 0x0005 make
	// 0x00051234.
	EXPECT_EQ(status.id, libtorvik_device_id(Vendor) | libtorvik_device_id(0x0005) << 16);
	EXPECT_EQ(status.type, LIBTORVIK_DEVICE_TYPE_BULK_STATUS);
	EXPECT_EQ(status.interface_count, 1);
	EXPECT_EQ(status.bulk_in.address, 0x81);
	EXPECT_EQ(status.bulk_in.max_packet_size, 64u);
	EXPECT_EQ(status.bulk_out.address, 0x02);
	EXPECT_EQ(status.bulk_out.max_packet_size, 64u);

	EXPECT_STREQ(request.path, "/dev/bus/usb/001/017");
	EXPECT_EQ(request.type, LIBTORVIK_DEVICE_TYPE_BULK_REQUEST);
	EXPECT_EQ(request.interface_count, 2);
	EXPECT_EQ(request.bulk_in.address, 0x82);
	EXPECT_EQ(request.bulk_in.max_packet_size, 512u);
	EXPECT_EQ(request.bulk_out.max_packet_size, 512u);
}

TEST_F(TorvikSearchTest, SerialsKeepFifteenCharactersAndLoseTheirLineFeed) {
	// The serial field has 16 bytes, fifteen characters and the terminator. The 20-letter serial
	// is cut before its line feed is reached, while with fifteen letters the line feed is the
	// sixteenth byte. A device without a serial file is still listed, with an empty serial.
	const struct {
		const char* entry;
		std::optional<std::string> file;
		const char* serial;
	} cases[] = {
	    {"1-1", "ABC123\n", "ABC123"},
	    {"1-2", "ABCDEFGHIJKLMNOPQRST\n", "ABCDEFGHIJKLMNO"},
	    {"1-3", "ABCDEFGHIJKLMNO\n", "ABCDEFGHIJKLMNO"},
	    {"1-4", std::nullopt, ""},
	    // Nothing read: no last byte to replace, nothing written before the field.
	    {"1-5", "", ""},
	};
	for (const auto& c : cases)
		sysfs.add(c.entry, sim::UsbDescriptors(Vendor, 0x0005, 1, endpointsOf(0)), "1\n", "5\n", c.file);
	Search found;
	search(found, {{LIBTORVIK_DEVICE_TYPE_BULK_STATUS, Vendor, 0x0005}});
	// All five entries carry the same bus and device number and still count as five, so the search
	// goes by sysfs entry and doesn't merge equal paths.
	ASSERT_EQ(found.count, std::size(cases));
	// The fifteen-letter serial and the empty one are each expected twice; a plain set would hide
	// the loss of one of them.
	std::multiset<std::string> serials;
	for (size_t i = 0; i < found.count; ++i)
		serials.insert(std::string(found[i].serial, strnlen(found[i].serial, 16)));
	std::multiset<std::string> expected;
	for (const auto& c : cases)
		expected.insert(c.serial);
	EXPECT_EQ(serials, expected);
}

TEST_F(TorvikSearchTest, EntriesThatCannotBeReadAreLeftOut) {
	const Bytes good = sim::UsbDescriptors(Vendor, 0x0005, 1, endpointsOf(0));
	sysfs.add("1-1", good, "", "5\n", "A\n");                       // busnum empty
	sysfs.add("1-2", good, "1\n", "x\n", "B\n");                    // devnum not a number
	// A USB device descriptor has 18 bytes, so this one is a single byte short.
	sysfs.add("1-3", Bytes(good.begin(), good.begin() + 17), "1\n", "5\n", "C\n"); // no whole device descriptor
	sysfs.add("1-4", Bytes(4096, 0x12), "1\n", "5\n", "D\n");        // fills the whole buffer
	Search found;
	search(found, {{LIBTORVIK_DEVICE_TYPE_BULK_STATUS, Vendor, 0x0005}});
	// Finding nothing is no error: the status stays OK and the list stays null, which is the case
	// the destructor of Search allows for.
	EXPECT_EQ(found.status, LIBTORVIK_STATUS_OK);
	EXPECT_EQ(found.count, 0u);
	EXPECT_EQ(found.list, nullptr);
}

// Damage behind the device descriptor doesn't drop the device. The search keeps what it read
// before the bad spot and leaves the rest zero: the cut entry still has its interface and in
// endpoint 0x81, which come before the shortened out endpoint.
TEST_F(TorvikSearchTest, DescriptorsThatRunPastTheirBytesGiveNoEndpoints) {
	Bytes cut = sim::UsbDescriptors(Vendor, 0x0005, 1, endpointsOf(0));
	cut.resize(cut.size() - 3); // the last endpoint descriptor is cut short
	sysfs.add("1-1", cut, "1\n", "5\n", "A\n");
	Bytes zero = sim::UsbDescriptors(Vendor, 0x0005, 1, endpointsOf(0));
	// Offset 18 is the first byte after the device descriptor. A descriptor of length zero would
	// never move a walk forward, so the walk has to end there, before any interface or endpoint is
	// seen.
	zero[18] = 0; // the configuration's length byte
	sysfs.add("1-2", zero, "1\n", "6\n", "B\n");
	Search found;
	search(found, {{LIBTORVIK_DEVICE_TYPE_BULK_STATUS, Vendor, 0x0005}});
	ASSERT_EQ(found.count, 2u);
	for (size_t i = 0; i < found.count; ++i) {
		SCOPED_TRACE(found[i].serial);
		const bool cutOne = std::string(found[i].serial) == "A";
		EXPECT_EQ(found[i].interface_count, cutOne ? 1 : 0);
		EXPECT_EQ(found[i].bulk_in.max_packet_size, cutOne ? 64u : 0u);
		EXPECT_EQ(found[i].bulk_out.address, 0);
		EXPECT_EQ(found[i].bulk_out.max_packet_size, 0u);
	}
}

// A found record as the search makes it, for the transfer tests, which need
// no sysfs.
libtorvik_found_device record(libtorvik_device_type type, const char* path, uint8_t interfaces = 1) {
	// Starts zeroed, so a record of the report type keeps both endpoints at zero, as neither
	// branch below sets them. The id and serial stay empty too, and the open works without them.
	libtorvik_found_device found{};
	std::snprintf(found.path, sizeof(found.path), "%s", path);
	found.type = type;
	found.interface_count = interfaces;
	if (type == LIBTORVIK_DEVICE_TYPE_BULK_REQUEST) {
		found.bulk_in = {0x82, 512};
		found.bulk_out = {0x02, 512};
	} else if (type == LIBTORVIK_DEVICE_TYPE_BULK_STATUS) {
		found.bulk_in = {0x81, 64};
		found.bulk_out = {0x02, 64};
	}
	return found;
}

// Plugs a chip and opens it from a crafted record. The handle belongs to the test that opened it,
// and a transfer running in the background has to end before the handle is closed, because its
// thread still uses it.
class TorvikTransferTest : public ::testing::Test {
protected:
	libtorvik_device* openDevice(libtorvik_device_type type, uint8_t interfaces = 1) {
		// The path has to match the one in the record, which is how the open reaches this chip.
		chip = usb.plug("/dev/bus/usb/001/005", type, std::make_shared<sim::SimulatedDevice>());
		const auto found = record(type, "/dev/bus/usb/001/005", interfaces);
		libtorvik_device* handle = nullptr;
		// EXPECT doesn't end the test, and a failed open can leave the handle null, so callers
		// assert on it before using it.
		EXPECT_EQ(libtorvik_open_device(&found, &handle), LIBTORVIK_STATUS_OK);
		return handle;
	}

	// A read of data on a thread of its own, which may wait for the device.
	static std::future<libtorvik_status> readInBackground(libtorvik_device* handle) {
		// The buffer lives and dies with the thread, and only the status comes out. The future's
		// destructor waits for the thread, so a read that never ends would hang the test.
		return std::async(std::launch::async, [handle] {
			std::vector<uint8_t> buffer(512);
			size_t length = buffer.size();
			return libtorvik_read(handle, buffer.data(), &length, LIBTORVIK_KIND_DATA);
		});
	}

	sim::FakeUsb usb;
	std::shared_ptr<sim::FakeUsbDevice> chip;
};

TEST_F(TorvikTransferTest, OpenClaimsAndCloseReleasesEveryInterface) {
	libtorvik_device* handle = openDevice(LIBTORVIK_DEVICE_TYPE_BULK_REQUEST, 3);
	ASSERT_NE(handle, nullptr);
	// Interfaces count from 0, so a count of 3 claims 0, 1 and 2, and the close must give back the
	// same ones.
	EXPECT_EQ(chip->claimed(), (std::vector<unsigned>{0, 1, 2}));
	EXPECT_EQ(libtorvik_close_device(handle), LIBTORVIK_STATUS_OK);
	EXPECT_EQ(chip->released(), (std::vector<unsigned>{0, 1, 2}));
	EXPECT_FALSE(chip->open());
}

TEST_F(TorvikTransferTest, AnOutEndpointOfNoSizeFailsOpen) {
	chip = usb.plug("/dev/bus/usb/001/005", 0, std::make_shared<sim::SimulatedDevice>());
	auto found = record(LIBTORVIK_DEVICE_TYPE_BULK_STATUS, "/dev/bus/usb/001/005");
	// Writes are cut into chunks of this size, and zero would give no chunk at all. The open has
	// to refuse the record before it touches the device, which is why opens() stays at 0.
	found.bulk_out.max_packet_size = 0;
	libtorvik_device* handle = nullptr;
	EXPECT_NE(libtorvik_open_device(&found, &handle), LIBTORVIK_STATUS_OK);
	EXPECT_EQ(chip->opens(), 0u);
}

TEST_F(TorvikTransferTest, WritesGoOutInChunksOfTheOutPacketSize) {
	libtorvik_device* handle = openDevice(LIBTORVIK_DEVICE_TYPE_BULK_STATUS);
	ASSERT_NE(handle, nullptr);
	// 130 bytes make two full packets of 64 and a rest of 2.
	const Bytes bytes(130, 0x41);
	const size_t length = bytes.size();
	EXPECT_EQ(libtorvik_write(handle, bytes.data(), &length, LIBTORVIK_KIND_DATA), LIBTORVIK_STATUS_OK);
	EXPECT_EQ(chip->outTransfers(), (std::vector<size_t>{64, 64, 2}));
	// Feature reports belong to the report type, so a bulk handle refuses them as an invalid
	// argument.
	EXPECT_EQ(libtorvik_write(handle, bytes.data(), &length, LIBTORVIK_KIND_FEATURE_REPORT),
	          LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT);
	libtorvik_close_device(handle);
}

TEST_F(TorvikTransferTest, ReportWritesNeedAReportId) {
	libtorvik_device* handle = openDevice(LIBTORVIK_DEVICE_TYPE_REPORT);
	ASSERT_NE(handle, nullptr);
	Bytes report(64, 0x11);
	// The first byte of a report is its id. Zero is refused for data and feature reports alike,
	// and with 3 the same bytes go through.
	report[0] = 0;
	const size_t length = report.size();
	EXPECT_EQ(libtorvik_write(handle, report.data(), &length, LIBTORVIK_KIND_DATA),
	          LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(libtorvik_write(handle, report.data(), &length, LIBTORVIK_KIND_FEATURE_REPORT),
	          LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT);
	report[0] = 3;
	EXPECT_EQ(libtorvik_write(handle, report.data(), &length, LIBTORVIK_KIND_FEATURE_REPORT), LIBTORVIK_STATUS_OK);
	libtorvik_close_device(handle);
}

TEST_F(TorvikTransferTest, StatusPacketsAloneKeepAReadWaitingUntilInterrupted) {
	libtorvik_device* handle = openDevice(LIBTORVIK_DEVICE_TYPE_BULK_STATUS);
	ASSERT_NE(handle, nullptr);
	auto reading = std::async(std::launch::async, [handle] {
		uint8_t buffer[64];
		size_t length = sizeof(buffer);
		return libtorvik_read(handle, buffer, &length, LIBTORVIK_KIND_DATA);
	});
	// The device was given no data, so a read still waiting after 200 ms shows that packets
	// holding status bytes alone don't complete it with a length of zero.
	EXPECT_EQ(reading.wait_for(200ms), std::future_status::timeout);
	const auto interrupted = Clock::now();
	EXPECT_EQ(libtorvik_interrupt(handle), LIBTORVIK_STATUS_OK);
	ASSERT_EQ(reading.wait_for(2s), std::future_status::ready);
	EXPECT_EQ(reading.get(), LIBTORVIK_STATUS_ERROR_INTERRUPTED);
	EXPECT_LT(Clock::now() - interrupted, 500ms);
	libtorvik_close_device(handle);
}

TEST_F(TorvikTransferTest, TypeZeroReadDropsTheStatusBytes) {
	libtorvik_device* handle = openDevice(LIBTORVIK_DEVICE_TYPE_BULK_STATUS);
	ASSERT_NE(handle, nullptr);
	chip->device()->sendRawBytes({1, 2, 3, 4, 5});
	uint8_t buffer[64];
	// The length goes in as the room in the buffer and comes back as the number of data bytes,
	// without the status bytes: 64 in, 5 out.
	size_t length = sizeof(buffer);
	ASSERT_EQ(libtorvik_read(handle, buffer, &length, LIBTORVIK_KIND_DATA), LIBTORVIK_STATUS_OK);
	EXPECT_EQ(Bytes(buffer, buffer + length), (Bytes{1, 2, 3, 4, 5}));
	libtorvik_close_device(handle);
}

TEST_F(TorvikTransferTest, AnInterruptBeforeTheReadStillEndsIt) {
	// Nothing is waiting when the interrupt comes, so the handle must remember it for the next
	// read; otherwise a stop asked for between two reads would be lost. Both bulk types are tried
	// because they read in different ways, one dropping status packets, the other sending a
	// request for each read.
	for (const libtorvik_device_type type : {LIBTORVIK_DEVICE_TYPE_BULK_STATUS, LIBTORVIK_DEVICE_TYPE_BULK_REQUEST}) {
		SCOPED_TRACE(type);
		libtorvik_device* handle = openDevice(type);
		ASSERT_NE(handle, nullptr);
		ASSERT_EQ(libtorvik_interrupt(handle), LIBTORVIK_STATUS_OK);
		auto reading = readInBackground(handle);
		const bool ended = reading.wait_for(1s) == std::future_status::ready;
		EXPECT_TRUE(ended) << "the interrupt was lost";
		// After a lost interrupt the read would wait on and get() would hang. Unplugging ends it
		// with ERROR_SYS instead, which is why the expected status depends on ended.
		if (!ended)
			chip->unplug();
		EXPECT_EQ(reading.get(), ended ? LIBTORVIK_STATUS_ERROR_INTERRUPTED : LIBTORVIK_STATUS_ERROR_SYS);
		libtorvik_close_device(handle);
	}
}

TEST_F(TorvikTransferTest, TypeOneAsksForEachReadAndTakesItThroughARequest) {
	libtorvik_device* handle = openDevice(LIBTORVIK_DEVICE_TYPE_BULK_REQUEST);
	ASSERT_NE(handle, nullptr);
	chip->device()->sendRawBytes({9, 8, 7});
	// The two low bytes of this size differ, so the request checked below also shows their order.
	std::vector<uint8_t> buffer(0x1234);
	size_t length = buffer.size();
	ASSERT_EQ(libtorvik_read(handle, buffer.data(), &length, LIBTORVIK_KIND_DATA), LIBTORVIK_STATUS_OK);
	EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + long(length)), (Bytes{9, 8, 7}));
	ASSERT_EQ(chip->readRequests().size(), 1u);
	// The request has 20 bytes, with the in endpoint 0x82 at offset 4 and the size of the caller's
	// buffer from offset 8, low byte first: 0x1234 becomes 34 12.
	EXPECT_EQ(chip->readRequests()[0],
	          (Bytes{0, 0, 0, 0, 0x82, 0x01, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
	libtorvik_close_device(handle);
}

TEST_F(TorvikTransferTest, AnInterruptedRequestIsDiscardedWithoutWaitingForData) {
	libtorvik_device* handle = openDevice(LIBTORVIK_DEVICE_TYPE_REPORT);
	ASSERT_NE(handle, nullptr);
	auto reading = readInBackground(handle);
	// The pause lets the read get as far as waiting, so the interrupt meets a pending request,
	// unlike in the test that interrupts first.
	EXPECT_EQ(reading.wait_for(100ms), std::future_status::timeout);
	libtorvik_interrupt(handle);
	ASSERT_EQ(reading.wait_for(1s), std::future_status::ready);
	// The first read's buffer is gone once its thread ends, so a request left pending could
	// swallow the next data with nobody to receive it.
	EXPECT_EQ(reading.get(), LIBTORVIK_STATUS_ERROR_INTERRUPTED);
	// Read again: the discarded request is gone and a new one gets the data.
	chip->device()->sendRawBytes({5, 6});
	std::vector<uint8_t> buffer(512);
	size_t length = buffer.size();
	ASSERT_EQ(libtorvik_read(handle, buffer.data(), &length, LIBTORVIK_KIND_DATA), LIBTORVIK_STATUS_OK);
	EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + long(length)), (Bytes{5, 6}));
	libtorvik_close_device(handle);
}

TEST_F(TorvikTransferTest, AWriteToADeviceThatStoppedReadingEndsOnInterrupt) {
	libtorvik_device* handle = openDevice(LIBTORVIK_DEVICE_TYPE_BULK_REQUEST);
	ASSERT_NE(handle, nullptr);
	// The 100 bytes fit into one 512-byte packet, so it is the very first transfer that gets
	// stuck.
	chip->stopReading(true);
	auto writing = std::async(std::launch::async, [handle] {
		const Bytes bytes(100, 0x55);
		const size_t length = bytes.size();
		return libtorvik_write(handle, bytes.data(), &length, LIBTORVIK_KIND_DATA);
	});
	EXPECT_EQ(writing.wait_for(300ms), std::future_status::timeout);
	libtorvik_interrupt(handle);
	const bool ended = writing.wait_for(1s) == std::future_status::ready;
	EXPECT_TRUE(ended) << "the write still waits for the device";
	// Frees the stuck thread so that a failure is reported instead of hanging in get().
	if (!ended)
		chip->unplug();
	EXPECT_EQ(writing.get(), ended ? LIBTORVIK_STATUS_ERROR_INTERRUPTED : LIBTORVIK_STATUS_ERROR_SYS);
	libtorvik_close_device(handle);
}

TEST_F(TorvikTransferTest, AnUnpluggedDeviceFailsTheWaitingRead) {
	libtorvik_device* handle = openDevice(LIBTORVIK_DEVICE_TYPE_BULK_REQUEST);
	ASSERT_NE(handle, nullptr);
	auto reading = readInBackground(handle);
	EXPECT_EQ(reading.wait_for(100ms), std::future_status::timeout);
	// A lost device ends the read with ERROR_SYS and an interrupt with ERROR_INTERRUPTED, so a
	// caller can tell the two apart. The handle still has to be closed afterwards.
	chip->unplug();
	ASSERT_EQ(reading.wait_for(1s), std::future_status::ready);
	EXPECT_EQ(reading.get(), LIBTORVIK_STATUS_ERROR_SYS);
	libtorvik_close_device(handle);
}

} // namespace
} // namespace velnor
