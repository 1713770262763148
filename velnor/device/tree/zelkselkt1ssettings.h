/*
 * Fixes the structure at 160 bytes for IDeviceSettings and replaces its layout with one of this
 * class's own.
 */
#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of ZelkSelkT1S.
class ZelkSelkT1SSettings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 160;

	explicit ZelkSelkT1SSettings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}

	// Returned by reference, so the layout object must outlive the call.
	const SettingsLayout& layout() const override;
};

} // namespace velnor
