/*
 * Describes one device model with FlexRay to the generic Device code. The constructor sets a
 * capability flag and passes the settings type and disk drivers to initialize; the overrides
 * supply fixed answers, the network list and the hooks that hand the device to the FlexRay
 * helpers.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/arvexkiro3flexraysettings.h"
#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/flexray/flexraymodels.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/disk/extextractordiskreaddriver.h"
#include "velnor/disk/teskmemorydiskdriver.h"

namespace velnor {

class ArvexKIRO3FlexRay : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ArvexKIRO3FlexRay;
	static constexpr uint16_t ProductID = 0x21;

	ArvexKIRO3FlexRay(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		// Set before initialize, so that whatever it sets up already finds the flag true.
		networkMutexCapable = true;
		initialize<ArvexKIRO3FlexRaySettings, Disk::ExtExtractorDiskReadDriver, Disk::TeskMemoryDiskDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::ArvexKIRO3FlexRay(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::ArvexKIRO3FlexRay(); }
	// Only the SD address is given here; the flash address is left to the base class's answer.
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	bool supportsEraseMemory() const override { return true; }
	bool supportsAerlo() const override { return true; }
	bool supportsLiveData() const override { return true; }
	size_t getDiskCount() const override { return 2; }
	// Goes with setupExtensions below: both leave the work to the FlexRay helpers and pass them
	// this device.
	std::vector<std::shared_ptr<FlexRay::Controller>> getFlexRayControllers() const override {
		return FlexRay::ControllersOf(*this);
	}

protected:
	void setupEncoder(Encoder& encoder) override { encoder.allowCANFD = true; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		// Built once and shared by all devices of this class. Each of the two FlexRay buses has
		// three entries, the plain one and its A and B forms.
		static const NetworkList list =
		    MakeNetworkList({DWCAN_01, DWCAN_08,    DWCAN_02,    DWCAN_03,    DWCAN_04,   DWCAN_05,    DWCAN_06,
		                     DWCAN_07, DWCAN_09,    DWCAN_10,    DWCAN_11,    DWCAN_12,   DWCAN_13,    DWCAN_14,
		                     DWCAN_15, ETHERNET_01, ETHERNET_02, ETHERNET_03, LIN_01,     LIN_02,      LIN_03,
		                     LIN_04,   FLEXRAY_01,  FLEXRAY_01A, FLEXRAY_01B, FLEXRAY_02, FLEXRAY_02A, FLEXRAY_02B});
		AppendNetworks(networks, list);
	}
	// One list serves both directions, so a receive-only network could not simply be added above.
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
	void setupExtensions() override { FlexRay::AddExtension(*this); }
};

} // namespace velnor
