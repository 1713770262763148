/*
 * Holds what the Lirr models have in common, from identity, chip table and bootloader pipeline to
 * the tuning of packetizer, encoder and decoder. Both network hooks go through the virtual
 * GetSupportedNetworks, so a subclass changes its receive and transmit lists by overriding that
 * one method. Subclasses call initialize in their own constructors, after this one has run.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"

namespace velnor {

// Base of the two Lirr models, which share their product, pipeline and most
// networks. Never made by itself.
class ZelkLirrBase : public Device {
public:
	static constexpr uint16_t ProductID = 0x32;

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::ZelkLirr(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::ZelkLirr(); }
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x2000000; }
	bool getEthPhyRegControlSupported() const override { return true; }
	bool supportsGPTP() const override { return true; }

	// The model's networks; the receive and transmit lists both come from it.
	virtual const NetworkList& GetSupportedNetworks() const {
		using enum Network::NetID;
		// Returned by reference, so the list must outlive the call; being static, it does.
		static const NetworkList list =
		    MakeNetworkList({DWCAN_01, DWCAN_02, ETHERNET_01, AE_01, AE_02, MDIO_01, MDIO_02, MDIO_03});
		return list;
	}

protected:
	// Leaves initialize to the subclass: virtual calls made while this constructor runs would not
	// reach the subclass's overrides, such as a longer network list.
	explicit ZelkLirrBase(teskdevice_t record) : Device(record) {}

	void setupPacketizer(Packetizer& packetizer) override {
		packetizer.skipChecksum = true;
		packetizer.padToEven = false;
	}
	void setupEncoder(Encoder& encoder) override {
		encoder.allowCANFD = true;
		encoder.allowPhyRegisters = true;
	}
	void setupDecoder(Decoder& decoder) override { decoder.timestampMultiplier = 10; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		AppendNetworks(networks, GetSupportedNetworks());
	}
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
