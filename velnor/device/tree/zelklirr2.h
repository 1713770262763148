/*
 * Extends ZelkLirrBase with its own product name, TC10 support and four more networks, and shares
 * the type and settings class of ZelkLirr.
 */
#pragma once

#include "velnor/device/tree/networklist.h"
#include "velnor/device/tree/zelklirrbase.h"
#include "velnor/device/tree/zelklirrsettings.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class ZelkLirr2 : public ZelkLirrBase {
public:
	// Same value as in ZelkLirr, and the product ID is shared too, so neither tells the two models
	// apart.
	static constexpr DeviceType::Enum Type = DeviceType::ZelkLirr;

	ZelkLirr2(teskdevice_t record, const DriverFactory& makeDriver) : ZelkLirrBase(record) {
		initialize<ZelkLirrSettings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	std::string getProductName() const override { return "Zelk-Lirr 2"; }

	bool supportsTC10() const override { return true; }

	const NetworkList& GetSupportedNetworks() const override {
		using enum Network::NetID;
		// Copies the base's 8 networks and adds 4, giving 12. The qualified call matters: a
		// virtual one would come back here while this static is still being initialised.
		static const NetworkList list = [this] {
			NetworkList extended = ZelkLirrBase::GetSupportedNetworks();
			AppendNetworks(extended, MakeNetworkList({AE_03, MDIO_04, LIN_01, ISO9141_01}));
			return extended;
		}();
		return list;
	}
};

} // namespace velnor
