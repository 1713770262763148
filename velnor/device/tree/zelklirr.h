/*
 * Completes ZelkLirrBase with a type, a product name, settings and null disk drivers; networks and
 * other answers stay those of the base classes.
 */
#pragma once

#include "velnor/device/tree/zelklirrbase.h"
#include "velnor/device/tree/zelklirrsettings.h"
#include "velnor/disk/nulldriver.h"

namespace velnor {

class ZelkLirr : public ZelkLirrBase {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ZelkLirr;

	ZelkLirr(teskdevice_t record, const DriverFactory& makeDriver) : ZelkLirrBase(record) {
		initialize<ZelkLirrSettings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	std::string getProductName() const override { return "Zelk-Lirr"; }
};

} // namespace velnor
