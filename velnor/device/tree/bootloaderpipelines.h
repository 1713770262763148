#pragma once

#include "velnor/device/tree/bootloaderpipeline.h"
#include "velnor/device/versionreport.h"

#include <cstdint>
#include <vector>

namespace velnor::BootloaderPipelines {

// How each model that can be updated is updated. Every call builds a new
// pipeline: two calls share no phase.
BootloaderPipeline ArvexHalden();
// Without a known hardware variant (2) the core is not flashed.
BootloaderPipeline ArvexKIRO2(int32_t hardwareVariant);
BootloaderPipeline ArvexKIRO3();
BootloaderPipeline ArvexKIRO3FlexRay();
BootloaderPipeline ArvexKIRO3T1SLIN();
BootloaderPipeline ArvexVASK2();
BootloaderPipeline ZelkA2B();
BootloaderPipeline ZelkLirr();
BootloaderPipeline ZelkLirr3();
BootloaderPipeline ZelkSelkT1S();
BootloaderPipeline ZelkQuarn();
BootloaderPipeline ZelkQuarnXL();
BootloaderPipeline ZelkMirra();
BootloaderPipeline ZelkMirra2();
// From the chip-version reports (empty without component versions): each
// reported chip flashed in turn once the firmware is new enough, otherwise
// the one software image the transport takes.
BootloaderPipeline ZelkTolvan(const std::vector<VersionReport>& reports, bool ethernet);
// Empty unless the reports name a ZCHIP or a USB ZCHIP.
BootloaderPipeline ZelkTolvan2(const std::vector<VersionReport>& reports);
BootloaderPipeline ZelkKallo();
BootloaderPipeline ZelkSelk2();
BootloaderPipeline ZelkSelk2ZL();
BootloaderPipeline ZelkSelk3();
BootloaderPipeline ZelkTessel();
BootloaderPipeline Brisko4_1();
BootloaderPipeline Brisko4_2();
BootloaderPipeline Brisko4_2EL();
BootloaderPipeline Brisko4_4();
BootloaderPipeline Brisko4Industrial();
BootloaderPipeline Lumex();

} // namespace velnor::BootloaderPipelines
