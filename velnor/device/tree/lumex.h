/*
 * Describes one device model almost wholly as fixed answers for the Device base class. The
 * constructor hands the driver factory on to the base, which assembles the device with its
 * settings class and null disk drivers. Going online is refused in both directions with the same
 * error event, in line with isOnlineSupported.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/lumexsettings.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class Lumex : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::Lumex;
	static constexpr uint16_t ProductID = 0x15;

	Lumex(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		initialize<LumexSettings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::Lumex(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::Lumex(); }
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x10000; }
	// Zero is a real address here: the optional holds a value, so a caller must test has_value
	// rather than compare with 0.
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	bool supportsEraseMemory() const override { return true; }
	bool isOnlineSupported() const override { return false; }
	// The device has no networks to take online; nothing is sent.
	bool goOnline() override {
		report(APIEvent::Type::OnlineNotSupported, APIEvent::Severity::Error);
		return false;
	}
	bool goOffline() override {
		report(APIEvent::Type::OnlineNotSupported, APIEvent::Severity::Error);
		return false;
	}
	bool requiresVehiclePower() const override { return false; }
};

} // namespace velnor
