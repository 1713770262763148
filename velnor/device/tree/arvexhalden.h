/*
 * Describes one device model to the generic Device code: the constructor passes a settings type
 * and two disk drivers to initialize, and the overrides answer with fixed values, tables and a
 * network list.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/arvexhaldensettings.h"
#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/disk/extextractordiskreaddriver.h"
#include "velnor/disk/teskmemorydiskdriver.h"

namespace velnor {

class ArvexHalden : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ArvexHalden;
	static constexpr uint16_t ProductID = 0x33;

	ArvexHalden(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		// Called from this constructor's body, where virtual calls already reach this class's
		// overrides; from Device's own constructor they would not.
		initialize<ArvexHaldenSettings, Disk::ExtExtractorDiskReadDriver, Disk::TeskMemoryDiskDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::ArvexHalden(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::ArvexHalden(); }
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x2100000; }
	// Zero is a present value here; only an empty optional would mean that there is no address.
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	bool supportsAerlo() const override { return true; }
	bool supportsLiveData() const override { return true; }
	size_t getDiskCount() const override { return 2; }
	bool supportsGPTP() const override { return true; }

protected:
	void setupEncoder(Encoder& encoder) override { encoder.allowCANFD = true; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		// Static, so the list is built once, on the first call, and shared by all devices of this
		// class.
		static const NetworkList list = MakeNetworkList({DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05,
		                                                 DWCAN_06, DWCAN_07, ETHERNET_01, LIN_01, LIN_02});
		AppendNetworks(networks, list);
	}
	// Sending mirrors receiving, so a network added to the list above counts for both directions.
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
