/*
 * Checks that a requested serial number picks the right device from a list and that the serial is
 * read correctly from a device record, using devices built from a made-up record and a simulated
 * driver instead of hardware.
 */
#include "tapwell/interfaces.h"
#include "test/velnor/device/testmodel.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<velnor::Device> make_device(const std::string& serial) {
	auto simulated = std::make_shared<velnor::sim::SimulatedDevice>();
	return std::make_shared<velnor::test::TestModel>(
	    teskdevice_t(velnor::test::makeFoundDevice(serial), velnor::DeviceType::ArvexKIRO3),
	    velnor::test::simulatedDriverFactory(simulated));
}

TEST(FindDevice, MatchesTheSerialAsTheListShowsIt) {
	// The repeated K30002 makes the order of the list matter: the comparison below is by pointer,
	// so returning the fourth entry would fail although its serial is equal.
	const std::vector<std::shared_ptr<velnor::Device>> devices = {make_device("K30001"), make_device("K30002"),
	                                                              make_device("K3{}1"), make_device("K30002")};
	const struct {
		std::string serial;
		std::shared_ptr<velnor::Device> expected;
	} cases[] = {
	    {"K30001", devices[0]}, {"K30002", devices[1]},                            // the first of two
	    {"k30001", nullptr},                                                       // letter case counts
	    {"K3000", nullptr},                                                        // the whole serial
	    {"K300011", nullptr},   {"", nullptr},          {"K3%7B%7D1", devices[2]}, // as it is listed
	    {"K3{}1", nullptr},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.serial);
		EXPECT_EQ(find_device(c.serial, devices), c.expected);
	}
	// An empty list must give null too, not only a list without a match.
	EXPECT_EQ(find_device("K30001", {}), nullptr);
}

TEST(FindDevice, SerialIsTheRecordTextUpToItsEnd) {
	EXPECT_EQ(device_serial(*make_device("K30001")), "K30001");
	EXPECT_EQ(device_serial(*make_device("AB")), "AB");
}

} // namespace
