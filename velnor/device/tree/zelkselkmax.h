/*
 * Describes a device model to the Device base, from its identity and partner product name to its
 * packet framing, PHY register access and networks. Chip table and bootloader pipeline are not
 * overridden, so the base class's answers stand.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/partnernames.h"
#include "velnor/device/tree/zelkselkmaxsettings.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class ZelkSelkmax : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ZelkSelkmax;
	static constexpr uint16_t ProductID = 0x1A;

	ZelkSelkmax(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		initialize<ZelkSelkmaxSettings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	std::string getProductName() const override {
		// The table has a single entry, for 'A'; what another code yields is decided in
		// PartnerProductName.
		return PartnerProductName(*this, {{'A', "Halvard HR-5T"}});
	}
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x800; }
	// Present but zero, which a caller must tell apart from an optional without a value.
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	bool getEthPhyRegControlSupported() const override { return true; }
	bool requiresVehiclePower() const override { return false; }

protected:
	void setupPacketizer(Packetizer& packetizer) override {
		packetizer.skipChecksum = true;
		packetizer.padToEven = false;
	}
	// PHY registers are allowed in the encoder to go with the register control that
	// getEthPhyRegControlSupported reports.
	void setupEncoder(Encoder& encoder) override { encoder.allowPhyRegisters = true; }
	void setupDecoder(Decoder& decoder) override { decoder.timestampMultiplier = 10; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		// One list for all devices of the class, whichever product name they carry.
		static const NetworkList list = MakeNetworkList({ETHERNET_01, AE_01, MDIO_01, MDIO_02});
		AppendNetworks(networks, list);
	}
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
