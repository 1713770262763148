/*
 * Describes one device model to the shared Device base through overrides that return constants or
 * fill in an object passed to them. The constructor ties the model to its settings type and disk
 * drivers, and one network list serves both receiving and transmitting.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/zelkquarnsettings.h"
#include "velnor/disk/teskmemorydiskdriver.h"

namespace velnor {

class ZelkQuarnXL : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ZelkQuarnXL;
	static constexpr uint16_t ProductID = 0x27;

	ZelkQuarnXL(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		// Called from this constructor's body, where virtual calls already reach this class's
		// overrides; from the Device constructor they would not.
		initialize<ZelkQuarnSettings, Disk::TeskMemoryDiskDriver, Disk::TeskMemoryDiskDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::ZelkQuarnXL(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::ZelkQuarnXL(); }
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0xE00000; }
	// An address of 0 is still a present value, distinct from an empty optional.
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	bool supportsEraseMemory() const override { return true; }
	bool getEthPhyRegControlSupported() const override { return true; }
	size_t getDiskCount() const override { return 1; }
	bool supportsComponentVersions() const override { return true; }

protected:
	void setupEncoder(Encoder& encoder) override { encoder.allowCANFD = true; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		// Built once, on the first call, and then shared by all instances of the class.
		static const NetworkList list = MakeNetworkList({DWCAN_01, DWCAN_02, ETHERNET_01, LIN_01});
		AppendNetworks(networks, list);
	}
	// A network added to the list above therefore becomes available in both directions.
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
