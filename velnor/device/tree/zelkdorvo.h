/*
 * Presents one model to the shared Device code, with two different disk driver types, a status
 * handler and separate receive and transmit lists. Construction hands the record to Device and
 * then calls initialize with the settings and disk drivers. Each status record passed to
 * handleDeviceStatus can refresh the Ethernet activation state through StoreStatusLines.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/statuslines.h"
#include "velnor/device/tree/zelkdorvosettings.h"
#include "velnor/disk/extextractordiskreaddriver.h"
#include "velnor/disk/teskmemorydiskdriver.h"

namespace velnor {

class ZelkDorvo : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ZelkDorvo;
	static constexpr uint16_t ProductID = 0x1D;

	ZelkDorvo(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		initialize<ZelkDorvoSettings, Disk::ExtExtractorDiskReadDriver, Disk::TeskMemoryDiskDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x800; }
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	size_t getEthernetActivationLineCount() const override { return 1; }
	bool supportsGPTP() const override { return true; }

protected:
	void handleDeviceStatus(const std::shared_ptr<RawMessage>& record) override {
		// Byte 3 is the last one needed, so the minimum is 4. A 3-byte record leaves the member as
		// it was, while a 4-byte record stores false when byte 3 is 0 and true for any other
		// value.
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
		static const NetworkList list = MakeNetworkList({DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05,
		                                                 DWCAN_06, DWCAN_07, ETHERNET_01, ETHERNET_02, ETHERNET_03,
		                                                 LIN_01, FLEXRAY_01A, FLEXRAY_01B, I2C_01, MDIO_01, MDIO_02});
		AppendNetworks(networks, list);
	}
	// Receives FlexRay but cannot transmit it.
	void setupSupportedTXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		// The receive list without FLEXRAY_01A and FLEXRAY_01B, 15 entries against 17. The two
		// lists are written out separately, so a network that works both ways must be added to
		// both.
		static const NetworkList list =
		    MakeNetworkList({DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07,
		                     ETHERNET_01, ETHERNET_02, ETHERNET_03, LIN_01, I2C_01, MDIO_01, MDIO_02});
		AppendNetworks(networks, list);
	}
};

} // namespace velnor
