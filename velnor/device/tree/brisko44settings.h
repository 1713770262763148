/*
 * Uses the same base and the same size, 342, as the Brisko4_2EL settings, but overrides the layout
 * with its own.
 */
#pragma once

#include "velnor/device/tree/brisko442elsettings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of Brisko4_4.
class Brisko4_4Settings : public Brisko4_4_2ELSettings {
public:
	static constexpr size_t StructSize = 342;

	explicit Brisko4_4Settings(std::shared_ptr<Communication> com) : Brisko4_4_2ELSettings(std::move(com), StructSize) {}

	const SettingsLayout& layout() const override;
};

} // namespace velnor
