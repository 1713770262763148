#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of Brisko4_2EL.
class Brisko4_2ELSettings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 342;

	explicit Brisko4_2ELSettings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}
};

} // namespace velnor
