#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of ZelkSelk2 and ZelkSelk2ZL.
class ZelkSelk2Settings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 170;

	explicit ZelkSelk2Settings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}
};

} // namespace velnor
