/*
 * Gives the shared settings base a connection and a structure size of 40, and supplies a layout of
 * its own.
 */
#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of Brisko3.
class Brisko3Settings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 40;

	explicit Brisko3Settings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}

	const SettingsLayout& layout() const override;
};

} // namespace velnor
