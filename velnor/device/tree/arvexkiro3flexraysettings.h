/*
 * Gives the generic settings base the size of this model's structure, 1372, while the layout
 * override, only declared here, describes its contents.
 */
#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of ArvexKIRO3FlexRay.
class ArvexKIRO3FlexRaySettings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 1372;

	explicit ArvexKIRO3FlexRaySettings(std::shared_ptr<Communication> com)
	    : IDeviceSettings(std::move(com), StructSize) {}

	const SettingsLayout& layout() const override;
};

} // namespace velnor
