#pragma once

#include "velnor/device/tree/chipinfo.h"

#include <vector>

namespace velnor::ChipTables {

// The programmable chips of each model that can be updated, in table order.
// Built on first use and never changed; safe to read from any thread.
const std::vector<ChipInfo>& ArvexHalden();
const std::vector<ChipInfo>& ArvexKIRO2();
// The ArvexKIRO2 hardware build with the other core.
const std::vector<ChipInfo>& ArvexKIRO2SG4();
const std::vector<ChipInfo>& ArvexKIRO3();
const std::vector<ChipInfo>& ArvexKIRO3FlexRay();
const std::vector<ChipInfo>& ArvexKIRO3T1SLIN();
const std::vector<ChipInfo>& ArvexVASK2();
const std::vector<ChipInfo>& ZelkA2B();
const std::vector<ChipInfo>& ZelkLirr();
const std::vector<ChipInfo>& ZelkLirr3();
const std::vector<ChipInfo>& ZelkSelkT1S();
const std::vector<ChipInfo>& ZelkQuarn();
const std::vector<ChipInfo>& ZelkQuarnXL();
const std::vector<ChipInfo>& ZelkMirra();
const std::vector<ChipInfo>& ZelkMirra2();
const std::vector<ChipInfo>& ZelkTolvan();
// The two ZelkTolvan2 hardware builds differ in their main image.
const std::vector<ChipInfo>& ZelkTolvan2LIN();
const std::vector<ChipInfo>& ZelkTolvan2T1S();
const std::vector<ChipInfo>& ZelkKallo();
const std::vector<ChipInfo>& ZelkSelk2();
const std::vector<ChipInfo>& ZelkSelk2ZL();
const std::vector<ChipInfo>& ZelkSelk3();
const std::vector<ChipInfo>& ZelkTessel();
const std::vector<ChipInfo>& Brisko4_1();
const std::vector<ChipInfo>& Brisko4_2();
const std::vector<ChipInfo>& Brisko4_2EL();
const std::vector<ChipInfo>& Brisko4_4();
const std::vector<ChipInfo>& Brisko4Industrial();
const std::vector<ChipInfo>& Lumex();

} // namespace velnor::ChipTables
