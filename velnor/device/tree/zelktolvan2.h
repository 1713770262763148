/*
 * Describes a device model that comes in two hardware builds to the Device base. Most overrides
 * return constants, but the chip table depends on hardwareVariant, which getChipVersions fills in
 * from the device. A caller that wants the right table must therefore have asked for the chip
 * versions first. Networks and settings are the same for both builds.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/bootloaderpipeline.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/statuslines.h"
#include "velnor/device/tree/zelktolvan2settings.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

// The atomic member leaves the class without an implicit copy, so devices of this type are passed
// by reference or pointer.
class ZelkTolvan2 : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ZelkTolvan2;
	static constexpr uint16_t ProductID = 0x39;

	ZelkTolvan2(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		// The default initializer of hardwareVariant has already run at this point, so the variant
		// reads as unknown during this step.
		initialize<ZelkTolvan2Settings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	// The table of the hardware build, the LIN build's while it is not known.
	const std::vector<ChipInfo>& getChipInfo() const override;
	// Asks the device for its chip versions.
	BootloaderPipeline getBootloader() override;
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x800; }
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	size_t getEthernetActivationLineCount() const override { return 1; }
	bool getEthPhyRegControlSupported() const override { return true; }
	size_t getDiskCount() const override { return 1; }
	bool supportsTC10() const override { return true; }
	bool supportsGPTP() const override { return true; }
	// Settles the hardware variant from the main component first; without
	// component versions, from the application versions.
	std::vector<VersionReport> getChipVersions(bool refreshComponents = true) override;

	// 2 until the chip versions tell the hardware build (0 or 1). Read from
	// any thread.
	std::atomic<int32_t> hardwareVariant{2};

protected:
	void handleDeviceStatus(const std::shared_ptr<RawMessage>& record) override {
		// Links the number 3 with the field for Ethernet activation; the helper receives the
		// device itself, so nothing is returned here.
		StoreStatusLines(*this, *record, 4, {{3, &Device::ioEthernetActivation}});
	}
	void setupPacketizer(Packetizer& packetizer) override {
		// The values are fixed for both builds; hardwareVariant plays no part in framing.
		packetizer.skipChecksum = true;
		packetizer.padToEven = false;
	}
	void setupEncoder(Encoder& encoder) override {
		encoder.allowCANFD = true;
		encoder.allowPhyRegisters = true;
	}
	void setupDecoder(Decoder& decoder) override { decoder.timestampMultiplier = 10; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		// All 44 networks are added whatever the build, including 16 LIN and 10 AE ones, because
		// hardwareVariant is not consulted. The list is static, so it could not follow a variant
		// that becomes known after the first call.
		static const NetworkList list = MakeNetworkList(
		    {DWCAN_01, DWCAN_02, DWCAN_03, DWCAN_04, ETHERNET_01, ETHERNET_02, AE_01,  AE_02,  AE_03,  AE_04,  AE_05,
		     AE_06,    AE_07,    AE_08,    AE_09,    AE_10,       LIN_01,      LIN_02, LIN_03, LIN_04, LIN_05, LIN_06,
		     LIN_07,   LIN_08,   LIN_09,   LIN_10,   LIN_11,      LIN_12,      LIN_13, LIN_14, LIN_15, LIN_16, I2C_01,
		     I2C_02,   MDIO_01,  MDIO_02,  SPI_01,   SPI_02,      SPI_03,      SPI_04, SPI_05, SPI_06, SPI_07, SPI_08});
		AppendNetworks(networks, list);
	}
	// The receive setup is virtual, so a derived class that overrides it changes the transmit
	// networks as well.
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
