/*
 * Describes a device model to the Device base: its identity, start addresses, packet framing,
 * timestamp scale and networks. Chip table, bootloader pipeline and disk count are not overridden,
 * so the base class's answers apply to them.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/zelkressa2settings.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class ZelkRessa2 : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ZelkRessa2;
	static constexpr uint16_t ProductID = 0x14;

	ZelkRessa2(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		initialize<ZelkRessa2Settings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x800; }
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }

protected:
	void setupPacketizer(Packetizer& packetizer) override {
		// Both framing options are set explicitly, so this model does not depend on the
		// packetizer's defaults.
		packetizer.skipChecksum = true;
		packetizer.padToEven = false;
	}
	void setupEncoder(Encoder& encoder) override { encoder.allowCANFD = true; }
	void setupDecoder(Decoder& decoder) override { decoder.timestampMultiplier = 10; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		// The static list is made on the first call and reused afterwards, so it cannot vary
		// between devices of this class.
		static const NetworkList list =
		    MakeNetworkList({DWCAN_01, DWCAN_08, ETHERNET_01, AE_01, AE_02, MDIO_01, MDIO_02});
		AppendNetworks(networks, list);
	}
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
