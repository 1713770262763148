#pragma once

#include <cstdint>
#include <vector>

namespace velnor {

// The programmable chips of the device models; the ids are also the keys of
// the device's component-version reply.
enum class ChipID : uint8_t {
	Brisko4_4_MCHIP = 30,
	Brisko4_4_SCHIP = 31,
	ArvexKIRO2_MCHIP = 39,
	ArvexKIRO2_Core = 41,
	ArvexKIRO2_ZCHIP = 43,
	ZelkMirra_ZCHIP = 45,
	Lumex_MCHIP = 52,
	Lumex_ExtFlash = 58,
	Brisko4_1_MCHIP = 62,
	Brisko4_2_MCHIP = 63,
	Brisko4_4_Core = 64,
	Brisko4_2EL_MCHIP = 67,
	ZelkSelk2_ZCHIP = 71,
	ArvexKIRO3_ZCHIP = 82,
	ZelkKallo_MCHIP = 84,
	Brisko4Industrial_MCHIP = 85,
	ZelkTolvan_USB_ZCHIP = 88,
	ZelkTolvan_ZCHIP = 89,
	ArvexKIRO3_SCHIP = 91,
	ZelkQuarn_MCHIP = 92,
	ZelkA2B_ZCHIP = 93,
	SFP_MV2112 = 97,
	ZelkQuarnXL_MCHIP = 100,
	ZelkMirra2_ZCHIP = 102,
	ZelkSelk2_Z7010_ZCHIP = 104,
	ArvexKIRO2_Core_SG4 = 105,
	ZelkSelk2ZL_MCHIP = 107,
	ZelkTolvan_USB_Z7010_ZCHIP = 108,
	ArvexKIRO3_LinuxFlash = 109,
	ZelkTolvan_USB_Z7007S_ZCHIP = 110,
	JEX_01_Z = 111,
	ZelkMirra_FFG_ZCHIP = 112,
	ZelkSelk3_MCHIP = 113,
	ZelkLirr_ZCHIP = 114,
	JEX_02_Z = 115,
	ZelkA2B_REVB_ZCHIP = 116,
	ZelkTolvan_FFG_ZCHIP = 117,
	JEX_02_F = 118,
	ArvexHalden_ZCHIP = 121,
	SFP_MV2221M = 122,
	ZelkMirra2_MCHIP = 123,
	SFP_MV3244 = 124,
	ZelkLirr3_ZCHIP = 125,
	ArvexHalden_LinuxFlash = 126,
	SFP_MC8670 = 127,
	JEX_04_Z = 129,
	ZelkSelkT1S_ZCHIP = 130,
	ZelkTolvan2_ZCHIP = 131,
	SFP_EN11100 = 132,
	ZelkTessel_MCHIP = 135,
};

enum class ChipImageKind : uint32_t {
	Ufx = 0,
	SoftwareBin = 1,
};

// One programmable chip of a model's chip table. The texts are static.
struct ChipInfo {
	ChipID id;
	// The chip's version is the application version at versionIndex; false for
	// alternative images whose version slot belongs to another entry.
	bool inAppVersions;
	const char* name;
	const char* imageName;
	uint64_t versionIndex;
	ChipImageKind imageKind = ChipImageKind::Ufx;
	// File names of an image split into parts, in order; empty for one image.
	std::vector<const char*> imageParts = {};
};

} // namespace velnor
