/*
 * Defines a Brisko 4 device with two CAN networks, Ethernet and LIN, the same list for receiving
 * and transmitting. It initializes with its own settings and null disk drivers, and its packet
 * padding follows the transport in use.
 */
#pragma once

#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/brisko4.h"
#include "velnor/device/tree/brisko4industrialsettings.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class Brisko4Industrial : public Brisko4 {
public:
	static constexpr DeviceType::Enum Type = DeviceType::Brisko4Industrial;
	static constexpr uint16_t ProductID = 0x23;

	Brisko4Industrial(teskdevice_t record, const DriverFactory& makeDriver) : Brisko4(record) {
		initialize<Brisko4IndustrialSettings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::Brisko4Industrial(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::Brisko4Industrial(); }
	bool supportsEraseMemory() const override { return true; }

protected:
	// The choice is made from the driver present at the time of the call, so com and its driver
	// must already be set.
	void setupPacketizer(Packetizer& packetizer) override {
		// Over the raw-Ethernet transport the device takes its packets unpadded.
		packetizer.padToEven = !com->driver->isEthernet();
	}
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		// Made once, on the first call, and reused by later calls from any device of this model.
		static const NetworkList list = MakeNetworkList({DWCAN_01, DWCAN_02, ETHERNET_01, LIN_01});
		AppendNetworks(networks, list);
	}
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
