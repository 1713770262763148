/*
 * Presents one model to the shared Device code, from its identity and chip table to its network
 * list. The constructor passes the record up, then initialize gets the settings type and two
 * different disk driver types. Status records arriving at handleDeviceStatus update the Ethernet
 * activation state, while the setup hooks change the packetizer, encoder and decoder they are
 * given.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/statuslines.h"
#include "velnor/device/tree/zelkmirrasettings.h"
#include "velnor/disk/extextractordiskreaddriver.h"
#include "velnor/disk/teskmemorydiskdriver.h"

namespace velnor {

class ZelkMirra : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ZelkMirra;
	static constexpr uint16_t ProductID = 0x13;

	ZelkMirra(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		initialize<ZelkMirraSettings, Disk::ExtExtractorDiskReadDriver, Disk::TeskMemoryDiskDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	const std::vector<ChipInfo>& getChipInfo() const override { return ChipTables::ZelkMirra(); }
	BootloaderPipeline getBootloader() override { return BootloaderPipelines::ZelkMirra(); }
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x800; }
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	size_t getEthernetActivationLineCount() const override { return 1; }
	size_t getDiskCount() const override { return 1; }
	bool supportsGPTP() const override { return true; }

protected:
	void handleDeviceStatus(const std::shared_ptr<RawMessage>& record) override {
		// Needs 4 bytes because the line is read from byte 3. A shorter record changes nothing,
		// and a byte 3 of 0x01 sets ioEthernetActivation to true.
		StoreStatusLines(*this, *record, 4, {{3, &Device::ioEthernetActivation}});
	}
	void setupPacketizer(Packetizer& packetizer) override {
		packetizer.skipChecksum = true;
		packetizer.padToEven = false;
	}
	void setupEncoder(Encoder& encoder) override { encoder.allowCANFD = true; }
	void setupDecoder(Decoder& decoder) override { decoder.timestampMultiplier = 10; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		// Holds 30 networks, built once on the first call and appended from the same list on later
		// ones.
		static const NetworkList list = MakeNetworkList(
		    {DWCAN_01, DWCAN_08,    DWCAN_02,    DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07, SWCAN_01, SWCAN_02,
		     LIN_01,   ETHERNET_01, ETHERNET_02, AE_01,    AE_02,    AE_03,    AE_04,    AE_05,    AE_06,    AE_07,
		     AE_08,    AE_09,       AE_10,       AE_11,    AE_12,    MDIO_01,  MDIO_02,  MDIO_03,  MDIO_04,  MDIO_05});
		AppendNetworks(networks, list);
	}
	// There is no separate transmit list: a receive-only network would need one here, as removing
	// it from the shared list would drop reception too.
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
