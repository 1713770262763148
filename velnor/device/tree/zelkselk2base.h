#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/partnernames.h"

namespace velnor {

// Base of the two Selk 2 models, which share their device type, product and
// networks and differ in framing and PHY port. Never made by itself.
class ZelkSelk2Base : public Device {
public:
	std::string getProductName() const override {
		return PartnerProductName(*this, {{'A', "Halvard HR-5"}, {'B', "Halvard HR-5"}, {'C', "Halvard HR-5-CLK"}, {'D', "Halvard HR-5-CLK"}});
	}
	bool getEthPhyRegControlSupported() const override { return true; }
	bool requiresVehiclePower() const override { return false; }
	// One command, no status wait, no keep-alive; counted at the daemon like
	// going offline.
	bool goOnline() override;

	// The model's PHY address or port.
	virtual unsigned getPhyAddrOrPort() const = 0;

protected:
	explicit ZelkSelk2Base(teskdevice_t record) : Device(record) {}

	void setupEncoder(Encoder& encoder) override { encoder.allowPhyRegisters = true; }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		static const NetworkList list = MakeNetworkList({MDIO_01, MDIO_02});
		AppendNetworks(networks, list);
	}
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
