/*
 * Describes a device model with CAN, Ethernet, LIN, FlexRay, I2C and MDIO networks to the Device
 * base. Most overrides return constants; chip versions and the bootloader pipeline are worked out
 * when asked for, and device status messages update the Ethernet activation state. Receiving and
 * transmitting have separate network lists.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/bootloaderpipeline.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/statuslines.h"
#include "velnor/device/tree/zelktolvansettings.h"
#include "velnor/disk/extextractordiskreaddriver.h"
#include "velnor/disk/teskmemorydiskdriver.h"

namespace velnor {

class ZelkTolvan : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ZelkTolvan;
	static constexpr uint16_t ProductID = 0x24;

	ZelkTolvan(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		// The two disk driver types differ for this model and are told apart by position, so their
		// order matters.
		initialize<ZelkTolvanSettings, Disk::ExtExtractorDiskReadDriver, Disk::TeskMemoryDiskDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::ZelkTolvan(); }
	// Asks the device for its chip versions.
	BootloaderPipeline getBootloader() override;
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x800; }
	// Zero is a real address here; the optional does hold a value.
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	size_t getEthernetActivationLineCount() const override { return 1; }
	bool getEthPhyRegControlSupported() const override { return true; }
	size_t getDiskCount() const override { return 1; }
	bool supportsTC10() const override { return true; }
	bool supportsGPTP() const override { return true; }
	// Without component versions, from the application versions.
	std::vector<VersionReport> getChipVersions(bool refreshComponents = true) override;

protected:
	void handleDeviceStatus(const std::shared_ptr<RawMessage>& record) override {
		// One pair is passed, matching the single line that getEthernetActivationLineCount
		// reports. The pointer to member tells the shared helper which field of this device to
		// use.
		StoreStatusLines(*this, *record, 4, {{3, &Device::ioEthernetActivation}});
	}
	void setupPacketizer(Packetizer& packetizer) override {
		packetizer.skipChecksum = true;
		packetizer.padToEven = false;
	}
	void setupEncoder(Encoder& encoder) override {
		// Both options are needed for this model's networks, which include CAN as well as MDIO.
		encoder.allowCANFD = true;
		encoder.allowPhyRegisters = true;
	}
	void setupDecoder(Decoder& decoder) override { decoder.timestampMultiplier = 10; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		// A function-local static is initialized once even if two threads make the first call
		// together.
		static const NetworkList list =
		    MakeNetworkList({DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, ETHERNET_01, ETHERNET_02,
		                     AE_01, AE_02, LIN_01, FLEXRAY_01A, FLEXRAY_01B, I2C_01, I2C_02, I2C_03, MDIO_01, MDIO_02});
		AppendNetworks(networks, list);
	}
	// Receives FlexRay but cannot transmit it.
	void setupSupportedTXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		// This list has 16 networks against 18 for receiving. It is kept separately, so a network
		// added above is not offered for transmitting until it is added here too.
		static const NetworkList list =
		    MakeNetworkList({DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, ETHERNET_01, ETHERNET_02,
		                     AE_01, AE_02, LIN_01, I2C_01, I2C_02, I2C_03, MDIO_01, MDIO_02});
		AppendNetworks(networks, list);
	}
};

} // namespace velnor
