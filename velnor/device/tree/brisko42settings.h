#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of Brisko4_2.
class Brisko4_2Settings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 148;

	explicit Brisko4_2Settings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}
};

} // namespace velnor
