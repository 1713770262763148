#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velnor {

// The settings structure of ZelkLirr3.
class ZelkLirr3Settings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 674;
	// 128 bits, two little-endian words: bit n is the network of script-engine index n.
	static constexpr size_t PhyEnableMaskOffset = 172;
	static constexpr size_t PhyEnableMaskBytes = 16;

	explicit ZelkLirr3Settings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}

	const SettingsLayout& layout() const override;
	bool setPhyRoleFor(Network network, AELinkMode mode) override;
	bool setPhyEnableFor(Network network, bool enable) override;
	std::optional<AELinkMode> getPhyRoleFor(Network network) const override;
	std::optional<bool> getPhyEnableFor(Network network) const override;
	std::vector<EthPhyLinkMode> getSupportedPhyLinkModesFor(Network network) const override;
	bool setPhyLinkModeFor(Network network, EthPhyLinkMode mode) override;
	std::optional<EthPhyLinkMode> getPhyLinkModeFor(Network network) const override;

private:
	// The bit of the PHY-enable mask that stands for the network; empty after reporting why there is none.
	std::optional<unsigned> phyEnableBitOf(Network network) const;
};

} // namespace velnor
