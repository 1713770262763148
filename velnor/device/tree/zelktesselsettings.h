/*
 * Hands IDeviceSettings a structure size of 86 bytes together with the connection, and adds no
 * settings accessors.
 */
#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of ZelkTessel.
class ZelkTesselSettings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 86;

	explicit ZelkTesselSettings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}
};

} // namespace velnor
