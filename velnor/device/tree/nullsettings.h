#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <memory>

namespace velnor {

// The settings of models without settings the library can use: disabled and
// read-only, with no structure. It keeps the reporter, so that every refused
// operation still names the device, but not the communication object.
class NullSettings : public IDeviceSettings {
public:
	explicit NullSettings(const std::shared_ptr<Communication>& com) : IDeviceSettings(com, 0) {
		this->com.reset();
		disabled = true;
		readOnly = true;
	}
};

} // namespace velnor
