#pragma once

#include "velnor/device/tree/idevicesettings.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velnor {

// Lumex keeps its termination bits as a 16-bit word in the structure; the
// library works on two 64-bit masks outside it, which follow every read and
// are written into the structure by apply.
class LumexSettings : public IDeviceSettings {
public:
	static constexpr size_t StructSize = 64;
	// The u16 termination word; bit n is the network of script-engine index n.
	static constexpr size_t TerminationOffset = 58;

	explicit LumexSettings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), StructSize) {}

	const SettingsLayout& layout() const override;

	bool refresh() override;
	bool apply(bool temporary = false) override;
	// Null while no structure long enough to hold the word was read.
	const uint64_t* getTerminationEnables() const override;
	uint64_t* getMutableTerminationEnables() override;

	// What the next apply writes.
	uint64_t pendingTerminationEnables = 0;
	// As last read from, or accepted by, the device.
	uint64_t activeTerminationEnables = 0;

private:
	// The word at TerminationOffset, or empty when the structure ends before it.
	static std::optional<uint16_t> ReadTerminationWord(const std::vector<uint8_t>& structure);
};

} // namespace velnor
