/*
 * Gives the shared settings base a connection and a structure size of 1722, and adds per-network
 * queries and changes of the Ethernet link mode. The supported-modes query, unlike the other two,
 * does not read stored settings.
 */
#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velnor {

// The settings structure of ArvexKIRO3.
class ArvexKIRO3Settings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 1722;

	explicit ArvexKIRO3Settings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}

	const SettingsLayout& layout() const override;
	std::vector<EthPhyLinkMode> getSupportedPhyLinkModesFor(Network network) const override;
	bool setPhyLinkModeFor(Network network, EthPhyLinkMode mode) override;
	std::optional<EthPhyLinkMode> getPhyLinkModeFor(Network network) const override;
};

} // namespace velnor
