/*
 * Describes one model with automotive Ethernet and SPI networks to the shared Device code. The
 * constructor passes the record to Device and calls initialize with ZelkLirr3Settings, whose
 * link-mode methods cover the Ethernet ports listed here. The protected hooks tune the packetizer,
 * encoder and decoder passed to them and fill the network lists.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/zelklirr3settings.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class ZelkLirr3 : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ZelkLirr3;
	static constexpr uint16_t ProductID = 0x36;

	ZelkLirr3(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		initialize<ZelkLirr3Settings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::ZelkLirr3(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::ZelkLirr3(); }
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x2000000; }
	size_t getEthernetActivationLineCount() const override { return 1; }
	bool getEthPhyRegControlSupported() const override { return true; }
	bool supportsTC10() const override { return true; }
	bool supportsGPTP() const override { return true; }

protected:
	void setupPacketizer(Packetizer& packetizer) override {
		packetizer.skipChecksum = true;
		packetizer.padToEven = false;
	}
	void setupEncoder(Encoder& encoder) override {
		encoder.allowCANFD = true;
		// Matches getEthPhyRegControlSupported above; keep the two in step.
		encoder.allowPhyRegisters = true;
	}
	void setupDecoder(Decoder& decoder) override { decoder.timestampMultiplier = 10; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		// Holds 20 networks. ZelkLirr3Settings knows AE_01 to AE_07 by name, so a further AE port
		// here needs a link-mode rule there, or its list of supported modes comes back empty.
		static const NetworkList list = MakeNetworkList(
		    {DWCAN_01, DWCAN_02,   ETHERNET_01, AE_01,   AE_02,  AE_03,  AE_04,  AE_05,  AE_06,  AE_07,
		     LIN_01,   ISO9141_01, MDIO_01,     MDIO_02, SPI_01, SPI_02, SPI_03, SPI_04, SPI_05, SPI_06});
		AppendNetworks(networks, list);
	}
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
