#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of Brisko4_4.
class Brisko4_4Settings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 342;

	explicit Brisko4_4Settings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}
};

} // namespace velnor
