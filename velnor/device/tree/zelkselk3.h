/*
 * Describes a device model that works with PHY registers and reports no online support. Overrides
 * supply its identity, tables, capabilities and networks, while packet framing and decoding keep
 * the base class's setup.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/zelkselk3settings.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class ZelkSelk3 : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ZelkSelk3;
	static constexpr uint16_t ProductID = 0x31;

	ZelkSelk3(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		initialize<ZelkSelk3Settings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::ZelkSelk3(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::ZelkSelk3(); }
	bool getEthPhyRegControlSupported() const override { return true; }
	// Networks are listed below all the same, so a filled network list does not imply that the
	// device can go online.
	bool isOnlineSupported() const override { return false; }
	bool supportsTC10() const override { return true; }

protected:
	// Sets the PHY register option alone; the CAN FD option keeps the value the encoder came with.
	void setupEncoder(Encoder& encoder) override { encoder.allowPhyRegisters = true; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		static const NetworkList list = MakeNetworkList({ETHERNET_01, AE_01, MDIO_01});
		AppendNetworks(networks, list);
	}
	// Transmit has no list of its own and follows each change to the receive list.
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
