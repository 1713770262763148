#pragma once

#include "velnor/device/devicefinder.h"

namespace velnor {

// The transports and model classes of the process-wide finder, wired here and
// nowhere else.
DeviceFinder::Transports DefaultFinderTransports();
DeviceFinder::ModelFactories DefaultFinderModels();

} // namespace velnor
