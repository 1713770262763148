#pragma once

#include "velnor/device/devicefinder.h"

namespace velnor {

// One factory per model class, for the finder's serial tests: each makes and
// assembles its class from the identity record and the transport's driver
// factory.
DeviceFinder::ModelFactories AllModelFactories();

} // namespace velnor
