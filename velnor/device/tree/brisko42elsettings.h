/*
 * Gives the base shared with Brisko4_4 a structure size of 342, and replaces that base's layout
 * with one for this model.
 */
#pragma once

#include "velnor/device/tree/brisko442elsettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of Brisko4_2EL.
class Brisko4_2ELSettings : public Brisko4_4_2ELSettings {
public:
	static constexpr size_t StructSize = 342;

	explicit Brisko4_2ELSettings(std::shared_ptr<Communication> com) : Brisko4_4_2ELSettings(std::move(com), StructSize) {}

	const SettingsLayout& layout() const override;
};

} // namespace velnor
