// The USB serial finder over sysfs trees made in a temporary folder.
#include "test/doubles/fakesysfs.h"
#include "velnor/platform/posix/cdcacm.h"
#include "velnor/platform/posix/usbvendor.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velnor {
namespace {

namespace fs = std::filesystem;
using sim::AcmPortSpec;
using sim::FakeSysfs;

// The fields of a FoundDevice that the tests compare; makeDriver is checked separately in find().
// The defaulted equality lets whole vectors be compared, order included.
struct Found {
	int32_t handle;
	std::string serial;
	uint16_t productId;
	bool operator==(const Found&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Found. The product id prints in decimal: 0x1101 shows as 4353.
void PrintTo(const Found& found, std::ostream* out) {
	*out << "{" << found.handle << ", \"" << found.serial << "\", " << found.productId << "}";
}

// FindUnder takes the sysfs root as an argument, so each test points it at a temporary folder of
// its own and the ports of the machine play no part.
class CDCACMFindTest : public ::testing::Test {
protected:
	void SetUp() override {
		std::string pattern = (fs::temp_directory_path() / "velnor_sysfs_XXXXXX").string();
		// mkdtemp writes the final name over the six X's in the string's own buffer, so root can
		// be taken from pattern only afterwards.
		ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
		root = pattern;
	}
	void TearDown() override { fs::remove_all(root); }

	static AcmPortSpec port(const std::string& interface, const std::string& tty, const std::string& serial,
	                        uint16_t product = 0x1101) {
		AcmPortSpec spec;
		spec.interface = interface;
		spec.ttys = {tty};
		spec.serial = serial;
		spec.uevent = FakeSysfs::Uevent(UsbVendorId, product);
		return spec;
	}

	// Reduces each record to a Found in the order the finder delivered it, which the ordering test
	// relies on.
	std::vector<Found> find() const {
		std::vector<FoundDevice> records;
		CDCACM::FindUnder(root.string(), records);
		std::vector<Found> found;
		for (const auto& record : records) {
			EXPECT_TRUE(record.makeDriver);
			found.push_back({record.handle, record.serial, record.productId});
		}
		return found;
	}

	fs::path root;
};

TEST_F(CDCACMFindTest, WithoutTheDriverFolderNothingIsFound) {
	EXPECT_TRUE(find().empty());
}

TEST_F(CDCACMFindTest, ReportsEachUsablePortAndSkipsTheRest) {
	// Takes the spec by value, so each change edits a copy and the usual port stays intact for the
	// later cases.
	const auto other = [](AcmPortSpec spec, auto change) {
		change(spec);
		return spec;
	};
	const AcmPortSpec usual = port("1-1:1.0", "ttyACM0", "k30001\n");
	struct Case {
		const char* name;
		AcmPortSpec spec;
		std::vector<Found> found;
	};
	// The expected handle is the tty number plus 10, so ttyACM7 gives 17. For ttyACM2147483638 the
	// sum would be 2147483648, one more than int32_t holds, and the port is skipped. Serials lose
	// their newline, are upper-cased and cut to six characters: "ab12cd34\n" becomes "AB12CD".
	const Case cases[] = {
	    {"a port of the maker", usual, {{10, "K30001", 0x1101}}},
	    {"a lower-case serial of more than six characters", port("1-2:1.0", "ttyACM7", "ab12cd34\n", 0x2),
	     {{17, "AB12CD", 0x2}}},
	    {"no serial file", other(usual, [](auto& s) { s.serial.reset(); }), {{10, "", 0x1101}}},
	    {"a port of another maker",
	     other(usual, [](auto& s) { s.uevent = FakeSysfs::Uevent(UsbVendorId ^ 0x0101, 0x1101); }),
	     {}},
	    {"PRODUCT= not at the start of its line, a later line would match",
	     other(usual,
	           [](auto& s) { s.uevent = "HID_PRODUCT=1/2\n" + FakeSysfs::Uevent(UsbVendorId, 0x1101); }),
	     {}},
	    {"PRODUCT= not at the start of its line, with the maker's vendor id",
	     other(usual, [](auto& s) { s.uevent = "HID_" + s.uevent.substr(s.uevent.find("PRODUCT=")); }),
	     {}},
	    {"a uevent without PRODUCT=", other(usual, [](auto& s) { s.uevent = "DRIVER=cdc_acm\n"; }), {}},
	    {"a tty folder with two entries", other(usual, [](auto& s) { s.ttys = {"ttyACM0", "ttyACM1"}; }), {}},
	    {"an empty tty folder", other(usual, [](auto& s) { s.ttys = {}; }), {}},
	    {"no tty folder", other(usual, [](auto& s) { s.ttyFolder = false; }), {}},
	    {"a tty name without a digit", other(usual, [](auto& s) { s.ttys = {"ttyACM"}; }), {}},
	    {"a port number whose handle overflows", other(usual, [](auto& s) { s.ttys = {"ttyACM2147483638"}; }), {}},
	    {"an interface name without a colon", other(usual, [](auto& s) { s.interface = "1-1"; }), {}},
	    {"an entry that does not begin with a digit", other(usual, [](auto& s) { s.interface = "usb1:1.0"; }), {}},
	};
	for (const auto& entry : cases) {
		SCOPED_TRACE(entry.name);
		// Without this a port left by the previous case could be found in this one.
		fs::remove_all(root);
		FakeSysfs sysfs(root.string());
		sysfs.addPort(entry.spec);
		EXPECT_EQ(find(), entry.found);
	}
}

TEST_F(CDCACMFindTest, AnInterfaceFolderThatIsNoLinkIsNoPort) {
	FakeSysfs sysfs(root.string());
	const AcmPortSpec spec = port("1-1:1.0", "ttyACM0", "K30001");
	sysfs.addPort(spec);
	const fs::path link = root / "bus/usb/drivers/cdc_acm/1-1:1.0";
	// Removing a symbolic link leaves its target alone and frees the name for a real folder.
	fs::remove(link);
	fs::create_directories(link / "tty/ttyACM0");
	EXPECT_TRUE(find().empty());
}

TEST_F(CDCACMFindTest, PortsComeInTheOrderOfTheirInterfaceNames) {
	FakeSysfs sysfs(root.string());
	// Made out of order, so that neither the order of making nor the port
	// numbers decide.
	sysfs.addPort(port("3-1:1.0", "ttyACM0", "K30003"));
	sysfs.addPort(port("1-2:1.0", "ttyACM2", "K30001"));
	sysfs.addPort(port("1-10:1.0", "ttyACM1", "K30002"));
	// Names are ordered as text, not by number: "1-10:1.0" comes before "1-2:1.0" because '1'
	// sorts before '2' at the third character.
	const std::vector<Found> expected = {{11, "K30002", 0x1101}, {12, "K30001", 0x1101}, {10, "K30003", 0x1101}};
	EXPECT_EQ(find(), expected);
}

TEST_F(CDCACMFindTest, RecordsAreAppendedAfterThoseAlreadyThere) {
	FakeSysfs sysfs(root.string());
	sysfs.addPort(port("1-1:1.0", "ttyACM0", "K30001"));
	std::vector<FoundDevice> records(1);
	// A handle above the new port's 10, so sorting the whole vector by handle would show as well
	// as clearing it.
	records[0].handle = 99;
	CDCACM::FindUnder(root.string(), records);
	ASSERT_EQ(records.size(), 2u);
	EXPECT_EQ(records[0].handle, 99);
	EXPECT_EQ(records[1].handle, 10);
}

TEST(CDCACMHandleTest, HandleNamesTheNodeOfItsPortNumber) {
	EXPECT_EQ(CDCACM::HandleToTTY(10), "/dev/ttyACM0");
	EXPECT_EQ(CDCACM::HandleToTTY(12), "/dev/ttyACM2");
	EXPECT_EQ(CDCACM::HandleToTTY(2147483647), "/dev/ttyACM2147483637");
	EXPECT_EQ(CDCACM::HandleToTTY(9), "");
	// The smallest int32_t, from which 10 cannot be subtracted without overflow. It is written as
	// a difference because 2147483648 does not fit an int.
	EXPECT_EQ(CDCACM::HandleToTTY(-2147483647 - 1), "");
}

} // namespace
} // namespace velnor
