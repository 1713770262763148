/*
 * Describes one device model through fixed answers, a settings type and a network list, and adds a
 * step of its own once communication has opened: a write straight to the driver, past the packet
 * layer.
 */
#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/arvexkirosettings.h"
#include "velnor/device/tree/networklist.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class ArvexKIRO : public Device {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ArvexKIRO;
	static constexpr uint16_t ProductID = 0x01;

	ArvexKIRO(teskdevice_t record, const DriverFactory& makeDriver) : Device(record) {
		// Both disk drivers are NullDriver, and the class leaves getDiskCount to the base.
		initialize<ArvexKIROSettings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x800; }
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	// The device expects one unframed byte before its first packet.
	bool afterCommunicationOpen() override { return com->driver->write({0x41}); }

protected:
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		using enum Network::NetID;
		static const NetworkList list = MakeNetworkList(
		    {DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, LSFTCAN_01, SWCAN_01, LIN_01, LIN_02, LIN_03, LIN_04});
		AppendNetworks(networks, list);
	}
	// Uses the receive list, so an entry changed there changes what can be sent too.
	void setupSupportedTXNetworks(std::vector<Network>& networks) override { setupSupportedRXNetworks(networks); }
};

} // namespace velnor
