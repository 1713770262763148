#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velnor {

// The settings structure of ZelkQuarn and ZelkQuarnXL.
class ZelkQuarnSettings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 400;
	// One byte per PHY in each array.
	static constexpr uint8_t PhyCount = 18;
	static constexpr size_t PhyModeOffset = 288;
	static constexpr size_t PhyEnableOffset = 306;
	static constexpr size_t PhySpeedOffset = 324;

	explicit ZelkQuarnSettings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}

	const SettingsLayout& layout() const override;
	bool setPhyMode(uint8_t index, AELinkMode mode) override;
	bool setPhyEnable(uint8_t index, bool enable) override;
	bool setPhySpeed(uint8_t index, EthPhyLinkMode mode) override;
	std::optional<AELinkMode> getPhyMode(uint8_t index) override;
	std::optional<bool> getPhyEnable(uint8_t index) override;
	std::optional<EthPhyLinkMode> getPhySpeed(uint8_t index) override;

private:
	// Reports an index beyond the last PHY.
	bool validIndex(uint8_t index) const;
	// Whether the copy holds the arrays; a structure the device sent shorter than the class's does not.
	static bool HoldsArrays(const std::vector<uint8_t>& structure);
};

} // namespace velnor
