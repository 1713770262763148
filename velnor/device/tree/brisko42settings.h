/*
 * Gives the base shared with Brisko4_1 a connection and a structure size of 148, and supplies this
 * model's own layout.
 */
#pragma once

#include "velnor/device/tree/brisko412settings.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace velnor {

// The settings structure of Brisko4_2.
class Brisko4_2Settings : public Brisko4_1_2Settings {
public:
	static constexpr size_t StructSize = 148;

	explicit Brisko4_2Settings(std::shared_ptr<Communication> com) : Brisko4_1_2Settings(std::move(com), StructSize) {}

	const SettingsLayout& layout() const override;
};

} // namespace velnor
