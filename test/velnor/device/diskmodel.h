#pragma once

// A device model with real disk drivers, connected to a simulated device
// whose SD card and flash a SimulatedDisk serves, for the tests of the
// device's disk, disk-format and script functions.

#include "test/doubles/simdisk.h"
#include "test/velnor/device/testmodel.h"
#include "velnor/api/eventmanager.h"
#include "velnor/disk/extextractordiskreaddriver.h"
#include "velnor/disk/teskmemorydiskdriver.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace velnor::test {

struct DiskModelOptions {
	size_t disks = 2;
	bool aerlo = true;
	bool eraseMemory = true;
	std::optional<uint64_t> scriptFlash;
	std::optional<uint64_t> scriptSD = 0;
};

template <typename ReadDriver, typename WriteDriver>
class DiskModel : public Device {
public:
	DiskModel(teskdevice_t record, const DriverFactory& makeDriver, DiskModelOptions options)
	    : Device(record), options(options) {
		initialize<TestSettings, ReadDriver, WriteDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return 0x4321; }
	size_t getDiskCount() const override { return options.disks; }
	bool supportsAerlo() const override { return options.aerlo; }
	bool supportsEraseMemory() const override { return options.eraseMemory; }
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return options.scriptFlash; }
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return options.scriptSD; }

	DiskModelOptions options;
};

// The card read raw by disk extraction, written through memory commands.
using CardModel = DiskModel<Disk::ExtExtractorDiskReadDriver, Disk::TeskMemoryDiskDriver>;
// Read and written through memory commands.
using MemoryModel = DiskModel<Disk::TeskMemoryDiskDriver, Disk::TeskMemoryDiskDriver>;

template <typename Model>
class DiskDeviceTest : public ::testing::Test {
protected:
	static constexpr size_t SDBytes = 4 << 20;
	static constexpr size_t FlashBytes = 2 << 20;

	// Errors raised on the test's thread reach the event list, as warnings.
	void SetUp() override {
		EventManager::ResetInstance();
		EventManager::GetInstance().downgradeErrorsOnCurrentThread();
	}
	void TearDown() override {
		if (device)
			device->close();
		EventManager::GetInstance().cancelErrorDowngradingOnCurrentThread();
	}

	// Builds and opens the device; the fixture keeps it.
	Model& open(DiskModelOptions options = {}) {
		device = std::make_shared<Model>(teskdevice_t(makeFoundDevice("SD0001"), DeviceType::ArvexKIRO3),
		                                 simulatedDriverFactory(simulated), options);
		EXPECT_TRUE(device->open());
		simulated->clearReceived();
		return *device;
	}

	// Replaces the SD card by `card`, before the device is opened.
	void insertCard(const std::vector<uint8_t>& card) {
		disk.reset();
		disk = std::make_unique<sim::SimulatedDisk>(simulated, card.size(), FlashBytes);
		disk->write(sim::diskproto::SD, 0, card);
	}

	static size_t events(APIEvent::Type type) {
		return EventManager::GetInstance().count(EventFilter(type, APIEvent::Severity::Any));
	}

	std::shared_ptr<sim::SimulatedDevice> simulated = std::make_shared<sim::SimulatedDevice>();
	std::unique_ptr<sim::SimulatedDisk> disk = std::make_unique<sim::SimulatedDisk>(simulated, SDBytes, FlashBytes);
	std::shared_ptr<Model> device;
};

} // namespace velnor::test
