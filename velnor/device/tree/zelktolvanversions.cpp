/*
 * Turns application versions, known by their position, into named chip version reports.
 */
#include "velnor/device/tree/zelktolvanversions.h"

namespace velnor {

std::vector<VersionReport> TolvanAppVersionReports(const std::vector<std::optional<DeviceAppVersion>>& versions,
                                                   ChipID zchip) {
	std::vector<VersionReport> reports;
	auto add = [&](size_t index, ChipID id, const char* name) {
		// An empty slot adds no report, so the result can be shorter than expected or empty.
		if (const auto& version = versions[index])
			reports.push_back({id, name, version->major, version->minor});
	};
	// From three entries up, index 0 is passed over.
	if (versions.size() >= 3) {
		add(1, zchip, "ZCHIP");
		add(2, ChipID::ZelkTolvan_USB_ZCHIP, "USB ZCHIP");
	} else if (!versions.empty()) {
		add(0, zchip, "ZCHIP");
	}
	return reports;
}

} // namespace velnor
