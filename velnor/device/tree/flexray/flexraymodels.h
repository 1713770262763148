#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/flexray/controller.h"

#include <memory>
#include <vector>

namespace velnor::FlexRay {

// What the models with FlexRay controllers share: their FlexRay extension,
// with two controllers that both serve FLEXRAY_01.
void AddExtension(Device& device);
// The first two controllers of the device's first FlexRay extension; empty
// without one.
std::vector<std::shared_ptr<Controller>> ControllersOf(const Device& device);

} // namespace velnor::FlexRay
