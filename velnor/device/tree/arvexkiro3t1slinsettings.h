/*
 * Gives the shared settings base a connection, a structure size of 1594 and its own layout; it
 * overrides no link-mode methods.
 */
#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of ArvexKIRO3T1SLIN.
class ArvexKIRO3T1SLINSettings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 1594;

	explicit ArvexKIRO3T1SLINSettings(std::shared_ptr<Communication> com)
	    : IDeviceSettings(std::move(com), StructSize) {}

	const SettingsLayout& layout() const override;
};

} // namespace velnor
