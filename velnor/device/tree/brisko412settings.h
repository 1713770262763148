#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The common base of the Brisko4_1 and Brisko4_2 settings; never made by itself.
class Brisko4_1_2Settings : public IDeviceSettings {
protected:
	Brisko4_1_2Settings(std::shared_ptr<Communication> com, size_t structSize)
	    : IDeviceSettings(std::move(com), structSize) {}
};

} // namespace velnor
