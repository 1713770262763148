/*
 * Supplies one model's identity, chip table, bootloader pipeline, start addresses and networks to
 * the shared Device code. The constructor passes the record up and then calls initialize with the
 * model's settings type and null disk drivers. PHY register support shows in two places, the
 * capability getter and the encoder hook.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/zelkkallosettings.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class ZelkKallo : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ZelkKallo;
	static constexpr uint16_t ProductID = 0x22;

	ZelkKallo(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		initialize<ZelkKalloSettings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::ZelkKallo(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::ZelkKallo(); }
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x100000; }
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	bool supportsEraseMemory() const override { return true; }
	bool getEthPhyRegControlSupported() const override { return true; }
	bool requiresVehiclePower() const override { return false; }

protected:
	void setupEncoder(Encoder& encoder) override {
		encoder.allowCANFD = true;
		// Goes with getEthPhyRegControlSupported, which returns true; changing one alone would
		// make the reported capability and the encoder setting disagree.
		encoder.allowPhyRegisters = true;
	}
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		static const NetworkList list = MakeNetworkList({DWCAN_01, DWCAN_02, LIN_01, ETHERNET_01});
		AppendNetworks(networks, list);
	}
	// Both directions share the four networks of the receive hook.
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
