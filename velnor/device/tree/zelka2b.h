/*
 * Ties one model's data to the shared Device code through constants and virtual overrides. The
 * constructor passes the record to Device and then calls initialize with the settings type and
 * disk driver. The chip table and bootloader pipeline come from shared lookups, while the
 * protected hooks adjust the packetizer, encoder and decoder they are handed and fill the network
 * lists.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/zelka2bsettings.h"
#include "velnor/disk/teskmemorydiskdriver.h"

namespace velnor {

class ZelkA2B : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ZelkA2B;
	static constexpr uint16_t ProductID = 0x28;

	ZelkA2B(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		// Runs in this constructor's body, where Device is complete and virtual calls already
		// reach the overrides below.
		initialize<ZelkA2BSettings, Disk::TeskMemoryDiskDriver, Disk::TeskMemoryDiskDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::ZelkA2B(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::ZelkA2B(); }
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0xF00000; }
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	size_t getEthernetActivationLineCount() const override { return 1; }
	bool supportsGPTP() const override { return true; }

protected:
	void setupPacketizer(Packetizer& packetizer) override {
		packetizer.skipChecksum = true;
		packetizer.padToEven = false;
	}
	void setupEncoder(Encoder& encoder) override { encoder.allowCANFD = true; }
	void setupDecoder(Decoder& decoder) override { decoder.timestampMultiplier = 10; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		static const NetworkList list =
		    MakeNetworkList({DWCAN_01, DWCAN_02, ETHERNET_01, LIN_01, A2B_01, A2B_02, I2C_01, I2C_02, MDIO_01});
		AppendNetworks(networks, list);
	}
	// Takes the receive list as it is, so the nine networks serve both directions and an edit
	// there changes both.
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
