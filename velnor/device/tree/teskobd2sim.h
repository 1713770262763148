/*
 * Describes one model to the shared Device code: identity, start addresses and two CAN networks.
 * The constructor gives the record to Device, then has initialize set up null settings and null
 * disk drivers.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/nullsettings.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class TeskOBD2SIM : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::TeskOBD2SIM;
	static constexpr uint16_t ProductID = 0x16;

	TeskOBD2SIM(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		initialize<NullSettings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x100000; }
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	bool requiresVehiclePower() const override { return false; }

protected:
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		// Built on the first call and shared by later ones, as a function-local static.
		static const NetworkList list = MakeNetworkList({DWCAN_01, DWCAN_02});
		AppendNetworks(networks, list);
	}
	// Reuses the receive hook, so a network added there becomes a transmit network too.
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
