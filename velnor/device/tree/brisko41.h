/*
 * Defines a Brisko 4 device that receives and transmits on one network, DWCAN_01. The constructor
 * passes the record to the base, then initializes with the model's settings and null disk drivers.
 */
#pragma once

#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/brisko4.h"
#include "velnor/device/tree/brisko41settings.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class Brisko4_1 : public Brisko4 {
public:
	static constexpr DeviceType::Enum Type = DeviceType::Brisko4_1;
	// Brisko4_2 has the same value, so the product ID alone does not tell the two models apart;
	// Type does.
	static constexpr uint16_t ProductID = 0x18;

	Brisko4_1(teskdevice_t record, const DriverFactory& makeDriver) : Brisko4(record) {
		initialize<Brisko4_1Settings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::Brisko4_1(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::Brisko4_1(); }

protected:
	// Unlike its siblings, this model has no CAN FD.
	void setupEncoder(Encoder& encoder) override {
		// The base sets allowCANFD to true, so it has to run first; in the other order CAN FD
		// would stay allowed.
		Brisko4::setupEncoder(encoder);
		encoder.allowCANFD = false;
	}
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		static const NetworkList list = MakeNetworkList({DWCAN_01});
		AppendNetworks(networks, list);
	}
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
