/*
 * Gives IDeviceSettings a structure size of 38 bytes and moves the connection into it; layout and
 * accessors stay the base's.
 */
#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of ZelkSelkDuo.
class ZelkSelkDuoSettings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 38;

	explicit ZelkSelkDuoSettings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}
};

} // namespace velnor
