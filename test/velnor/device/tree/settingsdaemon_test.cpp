// Settings of a device found through the fake sharing daemon: what an apply
// changes in the image the simulated device holds, and what reads back.
// Binds the daemon's fixed port, so it runs on a loopback of its own.

#include "test/doubles/fakepivotd.h"
#include "test/doubles/simreplies.h"
#include "velnor/api/eventmanager.h"
#include "velnor/api/velnorcpp.h"
#include "velnor/device/device.h"
#include "velnor/device/tree/idevicesettings.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace velnor {
namespace {

using NetID = Network::NetID;

constexpr size_t KIRO3Structure = 1722;

// Every byte tells its place, except those the test needs clear: bytes 2-3, which the reply decoder reads as a
// length, and the termination mask at 16.
std::vector<uint8_t> PatternedStructure() {
	std::vector<uint8_t> structure(KIRO3Structure);
	for (size_t i = 0; i < structure.size(); i++)
		structure[i] = static_cast<uint8_t>(7 * i + 3);
	structure[2] = structure[3] = 0;
	for (size_t i = 16; i < 24; i++)
		structure[i] = 0;
	return structure;
}

class SettingsThroughTheDaemonTest : public ::testing::Test {
protected:
	void SetUp() override {
		unsetenv("LIBVELNOR_USE_PIVOTD");
		ASSERT_TRUE(daemon.start()) << "127.0.0.1:26741 is taken";
		sim::DeviceProfile profile;
		profile.serial = "K30001";
		profile.settingsImage = sim::makeSettingsImage(PatternedStructure());
		simulated = daemon.addDevice("K30001", profile);
		for (const auto& found : FindAllDevices())
			if (found->describe().ends_with("K30001"))
				device = found;
		ASSERT_NE(device, nullptr);
		ASSERT_TRUE(device->open());
	}
	void TearDown() override {
		if (device)
			device->close();
	}

	std::vector<uint8_t> deviceStructure() const {
		const auto image = simulated->profile().settingsImage;
		return {image.begin() + 6, image.end()};
	}

	sim::FakePivotd daemon;
	std::shared_ptr<sim::SimulatedDevice> simulated;
	std::shared_ptr<Device> device;
};

TEST_F(SettingsThroughTheDaemonTest, ApplyChangesExactlyTheBytesOfTheSettingsSet) {
	IDeviceSettings& settings = *device->settings;
	ASSERT_TRUE(settings.settingsLoaded);
	ASSERT_EQ(settings.settingsAsRead, PatternedStructure());

	EXPECT_TRUE(settings.setBaudrateFor(NetID::DWCAN_01, 1000000));
	EXPECT_FALSE(settings.setBaudrateFor(NetID::DWCAN_02, 2000000));
	EXPECT_TRUE(settings.setFDBaudrateFor(NetID::DWCAN_01, 2000000));
	EXPECT_TRUE(settings.setTerminationFor(NetID::DWCAN_08, true));
	EXPECT_FALSE(settings.setTerminationFor(NetID::DWCAN_02, true)); // DW CAN 08's partner
	EXPECT_TRUE(settings.setBaudrateFor(NetID::LIN_01, 10417));
	EXPECT_FALSE(settings.setBaudrateFor(NetID::LIN_02, 10000));
	ASSERT_TRUE(settings.apply(true));

	std::vector<uint8_t> expected = PatternedStructure();
	expected[36 + 1] = 0;  // DW CAN 01: flags cleared,
	expected[36 + 2] = 10; // code of 1 Mbit/s,
	expected[36 + 10] = 0; // and the byte cleared with it
	expected[48 + 1] = 12; // its CAN FD block: 2 Mbit/s
	expected[16] = 0x02;   // bit 1: DW CAN 08 terminated
	expected[212] = 0xB1;  // LIN 01: 10417 bit/s
	expected[213] = 0x28;
	expected[214] = 0x00;
	expected[215] = 0x00;
	EXPECT_EQ(deviceStructure(), expected);

	ASSERT_TRUE(settings.refresh());
	EXPECT_EQ(settings.getBaudrateFor(NetID::DWCAN_01), 1000000);
	EXPECT_EQ(settings.getFDBaudrateFor(NetID::DWCAN_01), 2000000);
	EXPECT_EQ(settings.isTerminationEnabledFor(NetID::DWCAN_08), true);
	EXPECT_EQ(settings.isTerminationEnabledFor(NetID::DWCAN_02), false);
	EXPECT_EQ(settings.getBaudrateFor(NetID::LIN_01), 10417);
}

} // namespace
} // namespace velnor
