/*
 * Gives the shared settings base a connection and a structure size of 228, and supplies its own
 * layout; it does not use the Brisko4_1_2 base.
 */
#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of Brisko4Industrial.
class Brisko4IndustrialSettings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 228;

	explicit Brisko4IndustrialSettings(std::shared_ptr<Communication> com)
	    : IDeviceSettings(std::move(com), StructSize) {}

	const SettingsLayout& layout() const override;
};

} // namespace velnor
