#pragma once

#include "velnor/communication/multichannelcommunication.h"
#include "velnor/device/device.h"
#include "velnor/device/tree/flexray/flexraymodels.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/statuslines.h"

namespace velnor {

// Base of the two models whose traffic travels in a multiplexed record
// stream. Never made by itself: each model names its own product.
class Dravo : public Device {
public:
	size_t getEthernetActivationLineCount() const override { return 1; }
	bool supportsAerlo() const override { return true; }
	// These devices answer the component-version request whatever the list
	// holds so far.
	bool supportsComponentVersions() const override { return true; }
	// The device routes every network itself: neither list limits it.
	bool isSupportedRXNetwork(const Network&) const override { return true; }
	bool isSupportedTXNetwork(const Network&) const override { return true; }
	std::vector<std::shared_ptr<FlexRay::Controller>> getFlexRayControllers() const override {
		return FlexRay::ControllersOf(*this);
	}

protected:
	void handleDeviceStatus(const std::shared_ptr<RawMessage>& record) override {
		StoreStatusLines(*this, *record, 10, {{0, &Device::ioEthernetActivation}});
	}
	explicit Dravo(teskdevice_t record) : Device(record) {}

	void setupExtensions() override { FlexRay::AddExtension(*this); }

	// What both models' makeCommunication builds: their traffic travels in a
	// typed record stream, on one channel.
	std::shared_ptr<Communication>
	makeRecordStreamCommunication(std::unique_ptr<Driver> driver,
	                              std::function<std::unique_ptr<Packetizer>()> packetizerFactory,
	                              std::unique_ptr<Encoder> encoder, std::unique_ptr<Decoder> decoder) {
		return std::make_shared<MultiChannelCommunication>(report, std::move(driver), std::move(packetizerFactory),
		                                                   std::move(encoder), std::move(decoder), 1);
	}

	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		static const NetworkList list =
		    MakeNetworkList({DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07, LSFTCAN_01,
		                     LSFTCAN_02, SWCAN_01, SWCAN_02, ETHERNET_01, LIN_01, LIN_02, LIN_03, LIN_04, FLEXRAY_01});
		AppendNetworks(networks, list);
	}
};

} // namespace velnor
