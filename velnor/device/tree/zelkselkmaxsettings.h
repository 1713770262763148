/*
 * Sets the structure size to 142 bytes for IDeviceSettings and takes its layout and accessors over
 * as they are.
 */
#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of ZelkSelkmax.
class ZelkSelkmaxSettings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 142;

	explicit ZelkSelkmaxSettings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}
};

} // namespace velnor
