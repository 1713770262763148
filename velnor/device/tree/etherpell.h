/*
 * Describes the EtherPELL to the device layer: the constructor wires in its settings type and null
 * disk drivers, and the overrides answer with fixed values.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/etherpellsettings.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class EtherPELL : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::EtherPELL;
	static constexpr uint16_t ProductID = 0x26;

	EtherPELL(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		initialize<EtherPELLSettings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x100000; }
	// Zero is a real start address here: the optional holds a value, which is not the same as an
	// empty one.
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	bool supportsEraseMemory() const override { return true; }
	bool requiresVehiclePower() const override { return false; }

protected:
	void setupEncoder(Encoder& encoder) override { encoder.allowCANFD = true; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		static const NetworkList list = MakeNetworkList({DWCAN_01, LIN_01, AE_01});
		AppendNetworks(networks, list);
	}
	// Both directions share one list, so a network added above becomes available for transmit as
	// well as receive.
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
