/*
 * Gives IDeviceSettings a structure size of 2156 bytes and overrides its layout, which callers
 * receive as a reference to a constant object.
 */
#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of ZelkTolvan2.
class ZelkTolvan2Settings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 2156;

	explicit ZelkTolvan2Settings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}

	const SettingsLayout& layout() const override;
};

} // namespace velnor
