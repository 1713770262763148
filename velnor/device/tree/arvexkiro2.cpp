/*
 * Works out which hardware build is connected and picks the chip table to match. Until
 * getChipVersions has had an answer, the variant stays unknown and getChipInfo returns the default
 * table.
 */
#include "velnor/device/tree/arvexkiro2.h"

#include "velnor/device/tree/chiptables.h"

#include <chrono>

namespace velnor {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds hardwareInfoTimeout = 1000ms;
constexpr int32_t VariantUnknown = 2;

} // namespace

const std::vector<ChipInfo>& ArvexKIRO2::getChipInfo() const {
	const auto& chips = ChipTables::ArvexKIRO2();
	const auto& chipsSG4 = ChipTables::ArvexKIRO2SG4();
	return hardwareVariant == 1 ? chipsSG4 : chips;
}

// Revision 4.2 gives false, 4.3 and 5.0 give true, and an unknown revision gives false.
bool ArvexKIRO2::supportsSwVersionValidate() const {
	return hardwareRevision &&
	       (hardwareRevision->major > 4 || (hardwareRevision->major == 4 && hardwareRevision->minor > 2));
}

std::vector<VersionReport> ArvexKIRO2::getChipVersions(bool) {
	// Revision 4.3 settles on variant 0 and 5.0 on 1.
	if (hardwareVariant == VariantUnknown) {
		// Asked until the device answers once; the request reports its own failure.
		if (!hardwareRevision) {
			if (const auto info = getHardwareInfo(hardwareInfoTimeout))
				hardwareRevision = info->hardwareRevision;
		}
		if (hardwareRevision)
			hardwareVariant = hardwareRevision->major > 4 ? 1 : 0;
	}
	return Device::getChipVersions(true);
}

} // namespace velnor
