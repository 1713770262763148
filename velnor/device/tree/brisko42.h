/*
 * Defines a Brisko 4 device with two CAN networks, used alike for receiving and transmitting. It
 * keeps the CAN FD setup of its base, reports support for erasing memory, and initializes with its
 * own settings and null disk drivers.
 */
#pragma once

#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/brisko4.h"
#include "velnor/device/tree/brisko42settings.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/partnernames.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class Brisko4_2 : public Brisko4 {
public:
	static constexpr DeviceType::Enum Type = DeviceType::Brisko4_2;
	static constexpr uint16_t ProductID = 0x18;

	Brisko4_2(teskdevice_t record, const DriverFactory& makeDriver) : Brisko4(record) {
		initialize<Brisko4_2Settings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::Brisko4_2(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::Brisko4_2(); }
	std::string getProductName() const override {
		// Both letters lead to the same partner name.
		return PartnerProductName(*this, {{'A', "Halvard HT-22"}, {'B', "Halvard HT-22"}});
	}
	bool supportsEraseMemory() const override { return true; }

protected:
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		// Built on the first call and then shared by all objects of this model, so the list must
		// not depend on one device.
		static const NetworkList list = MakeNetworkList({DWCAN_01, DWCAN_02});
		AppendNetworks(networks, list);
	}
	// Transmit reuses the receive list, so a network added there counts for both directions.
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
