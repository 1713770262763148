/*
 * Sets the structure size to 416 and passes it with the communication object to IDeviceSettings,
 * leaving the structure's description to layout().
 */
#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of ZelkA2B.
class ZelkA2BSettings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 416;

	explicit ZelkA2BSettings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}

	const SettingsLayout& layout() const override;
};

} // namespace velnor
