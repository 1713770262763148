/*
 * Passes a fixed structure size of 68 bytes and the shared connection to IDeviceSettings,
 * overriding none of its accessors.
 */
#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of ZelkSelk3.
class ZelkSelk3Settings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 68;

	explicit ZelkSelk3Settings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}
};

} // namespace velnor
