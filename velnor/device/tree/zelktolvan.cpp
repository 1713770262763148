/*
 * Picks the source of the chip versions and passes them on to choose the bootloader pipeline.
 */
#include "velnor/device/tree/zelktolvan.h"

#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/zelktolvanversions.h"

namespace velnor {

std::vector<VersionReport> ZelkTolvan::getChipVersions(bool refreshComponents) {
	if (refreshComponents)
		refreshComponentVersions();
	// A wanted refresh has already run, so the base is told not to repeat it.
	if (supportsComponentVersions())
		return Device::getChipVersions(false);
	return TolvanAppVersionReports(appVersions, ChipID::ZelkTolvan_ZCHIP);
}

BootloaderPipeline ZelkTolvan::getBootloader() {
	std::vector<VersionReport> reports;
	if (supportsComponentVersions())
		reports = getChipVersions(true);
	// Without component versions the list is empty here.
	return BootloaderPipelines::ZelkTolvan(reports, com->driver->isEthernet());
}

} // namespace velnor
