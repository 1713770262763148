#pragma once

#include "velnor/communication/message/versionmessage.h"
#include "velnor/device/versionreport.h"

#include <optional>
#include <vector>

namespace velnor {

// The chip versions of the Tolvan models that report no component versions:
// with one or two application versions the first is the ZCHIP's; with three
// or more the second is the ZCHIP's and the third the USB ZCHIP's. Absent
// versions give no report.
std::vector<VersionReport> TolvanAppVersionReports(const std::vector<std::optional<DeviceAppVersion>>& versions,
                                                   ChipID zchip);

} // namespace velnor
