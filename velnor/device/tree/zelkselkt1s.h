/*
 * Describes a device model to the Device base with its identity, chip table, bootloader pipeline,
 * framing and networks. The constructor selects the settings type; the setup methods each adjust
 * an object handed in by reference. Online support is not overridden, so the base class's answer
 * applies.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/zelkselkt1ssettings.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class ZelkSelkT1S : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ZelkSelkT1S;
	static constexpr uint16_t ProductID = 0x38;

	ZelkSelkT1S(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		initialize<ZelkSelkT1SSettings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::ZelkSelkT1S(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::ZelkSelkT1S(); }
	bool getEthPhyRegControlSupported() const override { return true; }
	bool supportsTC10() const override { return true; }

protected:
	void setupPacketizer(Packetizer& packetizer) override {
		// The two framing fields are assigned outright, whatever values the packetizer arrives
		// with.
		packetizer.skipChecksum = true;
		packetizer.padToEven = false;
	}
	// The CAN FD option is left untouched, in line with a network list that has no CAN entry.
	void setupEncoder(Encoder& encoder) override { encoder.allowPhyRegisters = true; }
	void setupDecoder(Decoder& decoder) override { decoder.timestampMultiplier = 10; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		// Initialized on the first call and kept for the life of the program.
		static const NetworkList list = MakeNetworkList({ETHERNET_01, AE_01, MDIO_01, SPI_01});
		AppendNetworks(networks, list);
	}
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
