/*
 * Checks the helpers that turn sysfs text into a product id, a handle, a serial and a device name,
 * and the comparison of two terminal settings. The sysfs helpers work on plain strings, so literal
 * file contents and entry names stand in for a device. Products, handles and device names come
 * back as optionals that stay empty when the text doesn't parse, while a serial is a string that
 * may be empty.
 */
#include "velnor/platform/posix/cdcacmsysfs.h"
#include "velnor/platform/posix/terminalsettings.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace velnor {
namespace {

using namespace CDCACMSysfs;

constexpr uint16_t Vendor = 0x093C;

TEST(CDCACMSysfsTest, ProductComesFromTheFirstLineThatNamesOne) {
	struct Case {
		const char* name;
		std::string uevent;
		std::optional<uint16_t> product;
	};
	// Both numbers are cut to 16 bits once parsed: vendor 1093c keeps 093c and matches, product
	// 12345 becomes 0x2345. The first line containing PRODUCT= decides alone, so an HID_PRODUCT=
	// line ahead of a good one gives nothing.
	const Case cases[] = {
	    {"as the kernel writes it", "DEVTYPE=usb_interface\nDRIVER=cdc_acm\nPRODUCT=93c/1101/100\nTYPE=2/0/0\n", 0x1101},
	    {"no third part", "PRODUCT=93c/1101", 0x1101},
	    {"upper-case digits and leading zeros", "PRODUCT=093C/00AB/0\n", 0xAB},
	    {"vendor beyond 16 bits, low bits match", "PRODUCT=1093c/2/1\n", 2},
	    {"product beyond 16 bits keeps its low bits", "PRODUCT=93c/12345/1\n", 0x2345},
	    {"another vendor", "PRODUCT=1d6b/2/1\n", std::nullopt},
	    {"PRODUCT= not at the start, a later line would match", "HID_PRODUCT=1/2\nPRODUCT=93c/1101/100\n", std::nullopt},
	    {"PRODUCT= not at the start, with the maker's vendor", "HID_PRODUCT=93c/1101/100\n", std::nullopt},
	    {"no slash after the vendor", "PRODUCT=93c\n", std::nullopt},
	    {"empty vendor", "PRODUCT=/1101/100\n", std::nullopt},
	    {"empty product", "PRODUCT=93c//100\n", std::nullopt},
	    {"not hexadecimal", "PRODUCT=93g/1101/100\n", std::nullopt},
	    {"a sign", "PRODUCT=+93c/1101\n", std::nullopt},
	    {"a 0x prefix", "PRODUCT=0x93c/1101\n", std::nullopt},
	    {"a blank", "PRODUCT=93c/1101 /100\n", std::nullopt},
	    {"beyond an unsigned long", "PRODUCT=1000000000000093c/1\n", std::nullopt},
	    {"no PRODUCT line", "DEVTYPE=usb_interface\nDRIVER=cdc_acm\n", std::nullopt},
	    {"empty", "", std::nullopt},
	};
	for (const auto& entry : cases) {
		// The rows share one EXPECT, so the trace is what tells which of them failed.
		SCOPED_TRACE(entry.name);
		EXPECT_EQ(ReadProduct(entry.uevent, Vendor), entry.product);
	}
}

TEST(CDCACMSysfsTest, HandleIsThePortNumberPlusTenWhileItFitsAnInt32) {
	struct Case {
		const char* tty;
		std::optional<int32_t> handle;
	};
	// Port 2147483637 plus 10 is 2147483647, the largest int32_t, so the next port has no handle.
	// Digits count up to the first other character (3x is 3), but at least one is needed.
	const Case cases[] = {
	    {"ttyACM0", 10},
	    {"ttyACM7", 17},
	    {"ttyACM12", 22},
	    {"ttyACM3x", 13},
	    {"ttyACM007", 17},
	    {"ttyACM2147483637", 2147483647},
	    {"ttyACM2147483638", std::nullopt},
	    {"ttyACM99999999999999999999999", std::nullopt},
	    {"ttyACM", std::nullopt},
	    {"", std::nullopt},
	};
	for (const auto& entry : cases) {
		SCOPED_TRACE(entry.tty);
		EXPECT_EQ(ReadHandle(entry.tty), entry.handle);
	}
}

TEST(CDCACMSysfsTest, SerialIsTheFirstLineUpperCasedAndCutToSix) {
	EXPECT_EQ(ReadSerial("ab12cd34ef\n"), "AB12CD");
	EXPECT_EQ(ReadSerial("k30001\nsecond line\n"), "K30001");
	EXPECT_EQ(ReadSerial("Ab1"), "AB1");
	EXPECT_EQ(ReadSerial(""), "");
}

TEST(CDCACMSysfsTest, DeviceIsTheInterfaceNameUpToItsColon) {
	// The first colon ends the name, so a second one changes nothing; a name without a colon gives
	// no device.
	EXPECT_EQ(DeviceOfInterface("1-1.2:1.0"), "1-1.2");
	EXPECT_EQ(DeviceOfInterface("3-4:1.2:7"), "3-4");
	EXPECT_EQ(DeviceOfInterface("1-1"), std::nullopt);
}

TEST(TerminalSettingsTest, SettingsCompareByTheirFieldsNotTheirPadding) {
	termios one;
	termios other;
	// The different fill bytes leave any padding unequal, so comparing the whole structs as memory
	// would fail here.
	std::memset(&one, 0x00, sizeof(one));
	std::memset(&other, 0xA5, sizeof(other));
	TerminalSettings::MakeRaw(one);
	other.c_iflag = one.c_iflag;
	other.c_oflag = one.c_oflag;
	other.c_cflag = one.c_cflag;
	other.c_lflag = one.c_lflag;
	other.c_line = one.c_line;
	std::memcpy(other.c_cc, one.c_cc, sizeof(one.c_cc));
	other.c_ispeed = one.c_ispeed;
	other.c_ospeed = one.c_ospeed;
	EXPECT_TRUE(TerminalSettings::Same(one, other));

	// This differs from the copied value only as long as MakeRaw sets VMIN to something other than
	// 1.
	other.c_cc[VMIN] = 1;
	EXPECT_FALSE(TerminalSettings::Same(one, other));
}

} // namespace
} // namespace velnor
