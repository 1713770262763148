#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/arvexkiro2settings.h"
#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/partnernames.h"
#include "velnor/device/tree/statuslines.h"
#include "velnor/disk/teskmemorydiskdriver.h"

namespace velnor {

class ArvexKIRO2 : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ArvexKIRO2;
	static constexpr uint16_t ProductID = 0x12;

	ArvexKIRO2(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		initialize<ArvexKIRO2Settings, Disk::TeskMemoryDiskDriver, Disk::TeskMemoryDiskDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	// The table of the hardware build, the older build's while it is not known.
	const std::vector<ChipInfo>& getChipInfo() const override;
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::ArvexKIRO2(hardwareVariant); }
	// Hardware revisions after 4.2 only, known from the first chip-version report on.
	bool supportsSwVersionValidate() const override;
	std::string getProductName() const override { return PartnerProductName(*this, {{'A', "Halvard HT-41"}}); }
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x240000; }
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	bool supportsEraseMemory() const override { return true; }
	size_t getEthernetActivationLineCount() const override { return 1; }
	size_t getUSBHostPowerCount() const override { return 1; }
	bool getBackupPowerSupported() const override { return true; }
	std::vector<MiscIOPin> getMiscIO() const override { return {{5, true, true, false}, {6, true, true, false}}; }
	std::vector<MiscIOPin> getEMiscIO() const override { return {{1, true, true, true}, {2, true, true, true}}; }
	// Settles the hardware variant first, and always refreshes the component
	// versions. Not to be run twice at once on one device.
	std::vector<VersionReport> getChipVersions(bool refreshComponents = true) override;
	// A firmware update cannot run over the raw-Ethernet transport.
	bool currentDriverSupportsDFU() const override { return !com->driver->isEthernet(); }
	size_t getDiskCount() const override { return 1; }

	// 2 until the chip versions tell the hardware build (0 or 1). Read from
	// any thread.
	std::atomic<int32_t> hardwareVariant{2};

protected:
	void handleDeviceStatus(const std::shared_ptr<RawMessage>& record) override {
		StoreStatusLines(*this, *record, 10,
		                 {{0, &Device::ioBackupPowerGood},
		                  {1, &Device::ioBackupPowerEnabled},
		                  {2, &Device::ioUSBHostPower},
		                  {3, &Device::ioEthernetActivation}});
	}
	void setupPacketizer(Packetizer& packetizer) override {
		// Over the raw-Ethernet transport the device takes its packets unpadded.
		packetizer.padToEven = !com->driver->isEthernet();
	}
	void setupEncoder(Encoder& encoder) override { encoder.allowCANFD = true; }
	// The device does not take settings over the raw-Ethernet transport.
	void setupSettings(IDeviceSettings& settings) override {
		if (com->driver->isEthernet())
			settings.readOnly = true;
	}
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		static const NetworkList list =
		    MakeNetworkList({DWCAN_01, DWCAN_08,   DWCAN_02,   DWCAN_03,   DWCAN_04,   DWCAN_05,    DWCAN_06,
		                     DWCAN_07, LSFTCAN_01, LSFTCAN_02, SWCAN_01,   SWCAN_02,   ETHERNET_01, LIN_01,
		                     LIN_02,   LIN_03,     LIN_04,     ISO9141_01, ISO9141_02, ISO9141_03,  ISO9141_04});
		AppendNetworks(networks, list);
	}
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
