/*
 * Finds out which hardware build is attached and uses it to pick the chip table. Asking for chip
 * versions settles the build; until then the table is a provisional one.
 */
#include "velnor/device/tree/zelktolvan2.h"

#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/zelktolvanversions.h"

#include <algorithm>

namespace velnor {

namespace {

constexpr int32_t VariantUnknown = 2;

} // namespace

const std::vector<ChipInfo>& ZelkTolvan2::getChipInfo() const {
	const auto& linChips = ChipTables::ZelkTolvan2LIN();
	const auto& t1sChips = ChipTables::ZelkTolvan2T1S();
	return hardwareVariant == 1 ? t1sChips : linChips;
}

std::vector<VersionReport> ZelkTolvan2::getChipVersions(bool refreshComponents) {
	// Runs even when no refresh was asked for, and is skipped once the variant is 0 or 1.
	if (hardwareVariant == VariantUnknown && supportsComponentVersions()) {
		refreshComponentVersions();
		// The main component's info byte names the hardware build; other
		// values leave it open, to be asked again next time.
		const auto main = std::find_if(componentVersions.begin(), componentVersions.end(), [](const auto& component) {
			return component.valid && component.identifier == static_cast<uint32_t>(ChipID::ZelkTolvan2_ZCHIP);
		});
		// A byte of 2 passes but stores the unknown value again, while 3 or more stores nothing.
		if (main != componentVersions.end() && main->componentByte1 <= VariantUnknown)
			hardwareVariant = main->componentByte1;
	}
	if (refreshComponents)
		refreshComponentVersions();
	if (supportsComponentVersions())
		return Device::getChipVersions(false);
	return TolvanAppVersionReports(appVersions, ChipID::ZelkTolvan2_ZCHIP);
}

BootloaderPipeline ZelkTolvan2::getBootloader() {
	// Without component versions the pipeline gets the application versions.
	return BootloaderPipelines::ZelkTolvan2(getChipVersions(true));
}

} // namespace velnor
