/*
 * Defines a Brisko 4 device with two CAN networks, Ethernet and LIN. The transport in use shapes
 * its behaviour: over raw Ethernet, firmware updates are reported as unsupported and packets are
 * not padded. Status records feed the Ethernet activation line.
 */
#pragma once

#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/brisko4.h"
#include "velnor/device/tree/brisko42elsettings.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/partnernames.h"
#include "velnor/device/tree/statuslines.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class Brisko4_2EL : public Brisko4 {
public:
	static constexpr DeviceType::Enum Type = DeviceType::Brisko4_2EL;
	static constexpr uint16_t ProductID = 0x0C;

	Brisko4_2EL(teskdevice_t record, const DriverFactory& makeDriver) : Brisko4(record) {
		initialize<Brisko4_2ELSettings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::Brisko4_2EL(); }
	// Flashes Brisko4_4_MCHIP, which is the second entry of this model's chip table rather than
	// the first.
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::Brisko4_2EL(); }
	std::string getProductName() const override {
		return PartnerProductName(*this, {{'A', "Halvard HT-24E-D26"}, {'B', "Halvard HT-24E-MUL"}, {'C', "Halvard HT-24E-OBD"}});
	}
	bool supportsEraseMemory() const override { return true; }
	size_t getEthernetActivationLineCount() const override { return 1; }
	// A firmware update cannot run over the raw-Ethernet transport.
	bool currentDriverSupportsDFU() const override { return !com->driver->isEthernet(); }

protected:
	void handleDeviceStatus(const std::shared_ptr<RawMessage>& record) override {
		StoreStatusLines(*this, *record, 2, {{0, &Device::ioEthernetActivation}});
	}
	// Reads com->driver, so the communication and its driver must be in place before this runs.
	void setupPacketizer(Packetizer& packetizer) override {
		// Over the raw-Ethernet transport the device takes its packets unpadded.
		packetizer.padToEven = !com->driver->isEthernet();
	}
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		static const NetworkList list = MakeNetworkList({DWCAN_01, DWCAN_02, ETHERNET_01, LIN_01});
		AppendNetworks(networks, list);
	}
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
