/*
 * Describes a device model with a single network, MDIO_01, and no online support. Its overrides
 * answer the Device base's questions about identity, chips, bootloader and capabilities, and
 * packet framing and decoding stay as the base sets them up.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/zelktesselsettings.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class ZelkTessel : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ZelkTessel;
	static constexpr uint16_t ProductID = 0x3C;

	ZelkTessel(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		// Virtual calls made during this step resolve to this class, since the Device part is
		// already constructed.
		initialize<ZelkTesselSettings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::ZelkTessel(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::ZelkTessel(); }
	bool getEthPhyRegControlSupported() const override { return true; }
	// PHY register control is reported as supported even so; the two answers are independent.
	bool isOnlineSupported() const override { return false; }
	bool supportsTC10() const override { return true; }

protected:
	void setupEncoder(Encoder& encoder) override { encoder.allowPhyRegisters = true; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		static const NetworkList list = MakeNetworkList({MDIO_01});
		// AppendNetworks takes the caller's vector by reference, so the result arrives there and
		// not as a return value.
		AppendNetworks(networks, list);
	}
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
