#pragma once

// A settings object on a real communication object that talks to the
// simulated device, with a recorder for every event the two report.

#include "test/doubles/simulateddevice.h"
#include "test/doubles/simulateddriver.h"
#include "test/velnor/communication/communicationfixture.h"
#include "velnor/communication/communication.h"
#include "velnor/device/tree/idevicesettings.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace velnor::testing {

class SettingsTest : public ::testing::Test {
public:
	// Bytes 2-3 stay 0: the reply decoder reads them as a stated length.
	static inline const std::vector<uint8_t> Structure = {0x10, 0x11, 0x00, 0x00, 0x14, 0x15, 0x16, 0x17,
	                                                      0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};

	void SetUp() override {
		// What the device loads on SetDefaultSettings is the image it was made with.
		sim::DeviceProfile profile;
		profile.settingsImage = sim::makeSettingsImage(Defaults);
		device = std::make_shared<sim::SimulatedDevice>(profile);
		setDeviceStructure(Structure);
		const auto reporter = reports.reporter();
		com = std::make_shared<Communication>(
		    reporter, std::make_unique<sim::SimulatedDriver>(reporter, device),
		    [reporter] { return std::make_unique<Packetizer>(reporter); }, std::make_unique<Encoder>(reporter),
		    std::make_unique<Decoder>(reporter));
		com->packetizer = com->packetizerFactory();
		// Closing waits for the read thread's next wake-up.
		com->wakeTimeout = std::chrono::milliseconds(20);
		ASSERT_TRUE(com->open());
	}
	void TearDown() override { com->close(); }

	void setDeviceStructure(const std::vector<uint8_t>& structure, uint16_t version = 5) {
		device->updateProfile(
		    [&](sim::DeviceProfile& profile) { profile.settingsImage = sim::makeSettingsImage(structure, version); });
	}
	std::vector<uint8_t> deviceStructure() const {
		const auto image = device->profile().settingsImage;
		return {image.begin() + 6, image.end()};
	}
	size_t sent(uint8_t command) const { return device->count(sim::CommandKey::Of(command)); }

	static inline const std::vector<uint8_t> Defaults = {0xD0, 0xD1, 0x00, 0x00, 0xD4, 0xD5, 0xD6, 0xD7};

	Reports reports;
	std::shared_ptr<sim::SimulatedDevice> device;
	std::shared_ptr<Communication> com;
};

} // namespace velnor::testing
