#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The common base of the Brisko4_4 and Brisko4_2EL settings, with the CAN,
// CAN FD and LIN blocks both keep; never made by itself.
class Brisko4_4_2ELSettings : public IDeviceSettings {
public:
	const SettingsLayout& layout() const override;

protected:
	Brisko4_4_2ELSettings(std::shared_ptr<Communication> com, size_t structSize)
	    : IDeviceSettings(std::move(com), structSize) {}
};

} // namespace velnor
