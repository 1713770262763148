/*
 * Completes the shared Selk 2 base with what belongs to this model: identity, chip table,
 * bootloader pipeline, PHY port, packet framing and timestamp scale. Networks, encoder setup and
 * the way of going online are inherited.
 */
#pragma once

#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/zelkselk2base.h"
#include "velnor/device/tree/zelkselk2settings.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class ZelkSelk2 : public ZelkSelk2Base {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ZelkSelk2;
	static constexpr uint16_t ProductID = 0x1B;

	ZelkSelk2(teskdevice_t record, const DriverFactory& makeDriver) : ZelkSelk2Base(record) {
		// The base constructor just forwards the record, so the settings type and drivers are
		// chosen here.
		initialize<ZelkSelk2Settings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::ZelkSelk2(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::ZelkSelk2(); }
	// Implements the base's pure virtual; without it this class would stay abstract.
	unsigned getPhyAddrOrPort() const override { return 6; }

protected:
	void setupPacketizer(Packetizer& packetizer) override {
		packetizer.skipChecksum = true;
		packetizer.padToEven = false;
	}
	void setupDecoder(Decoder& decoder) override { decoder.timestampMultiplier = 10; }
};

} // namespace velnor
