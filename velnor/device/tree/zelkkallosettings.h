/*
 * Gives IDeviceSettings the communication object and a structure size of 348, and declares the
 * layout() that goes with that structure.
 */
#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of ZelkKallo.
class ZelkKalloSettings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 348;

	explicit ZelkKalloSettings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}

	const SettingsLayout& layout() const override;
};

} // namespace velnor
