// The offset tables of the settings classes: where each class keeps the
// blocks of its networks, its termination groups and mask, and its
// 10BASE-T1S ports.

#include "velnor/device/tree/arvexhaldensettings.h"
#include "velnor/device/tree/arvexkiro2settings.h"
#include "velnor/device/tree/arvexkiro3flexraysettings.h"
#include "velnor/device/tree/arvexkiro3settings.h"
#include "velnor/device/tree/arvexkiro3t1slinsettings.h"
#include "velnor/device/tree/arvexkirosettings.h"
#include "velnor/device/tree/arvexvask2settings.h"
#include "velnor/device/tree/brisko3settings.h"
#include "velnor/device/tree/brisko41settings.h"
#include "velnor/device/tree/brisko42elsettings.h"
#include "velnor/device/tree/brisko42settings.h"
#include "velnor/device/tree/brisko442elsettings.h"
#include "velnor/device/tree/brisko44settings.h"
#include "velnor/device/tree/brisko4industrialsettings.h"
#include "velnor/device/tree/etherpellsettings.h"
#include "velnor/device/tree/lumexsettings.h"
#include "velnor/device/tree/zelka2bsettings.h"
#include "velnor/device/tree/zelkdorvosettings.h"
#include "velnor/device/tree/zelkkallosettings.h"
#include "velnor/device/tree/zelklirr3settings.h"
#include "velnor/device/tree/zelklirrsettings.h"
#include "velnor/device/tree/zelkmirra2settings.h"
#include "velnor/device/tree/zelkmirrasettings.h"
#include "velnor/device/tree/zelkquarnsettings.h"
#include "velnor/device/tree/zelkressa2settings.h"
#include "velnor/device/tree/zelkselkt1ssettings.h"
#include "velnor/device/tree/zelktolvan2settings.h"
#include "velnor/device/tree/zelktolvansettings.h"
#include "velnor/device/tree/zelkvinnsettings.h"

namespace velnor {

namespace {

using enum Network::NetID;

// ArvexKIROSettings
constexpr NetworkBlock ArvexKIROCAN[] = {{DWCAN_01, 0}, {DWCAN_08, 12}, {DWCAN_02, 24}, {DWCAN_03, 36}, {LSFTCAN_01, 62}};
// SWCAN_01 lies between two entries of the CAN table, DWCAN_03 at 36 and LSFTCAN_01 at 62, so the
// CAN offsets don't rise in even steps.
constexpr NetworkBlock ArvexKIROSWCAN[] = {{SWCAN_01, 48}};
constexpr NetworkBlock ArvexKIROLIN[] = {{LIN_01, 74}, {LIN_02, 84}, {LIN_03, 94}, {LIN_04, 104}};

// ArvexKIRO2Settings
constexpr NetworkBlock ArvexKIRO2CAN[] = {{DWCAN_01, 2}, {DWCAN_08, 24}, {DWCAN_02, 46}, {DWCAN_03, 68}, {DWCAN_04, 90}, {DWCAN_05, 112}, {DWCAN_06, 134}, {DWCAN_07, 156}, {LSFTCAN_01, 210}, {LSFTCAN_02, 222}};
constexpr NetworkBlock ArvexKIRO2SWCAN[] = {{SWCAN_01, 178}, {SWCAN_02, 194}};
// The first five blocks are 12 bytes apart, but LIN_06 lies at 872, directly behind the 8 byte
// termination mask at 864. An offset here can't be worked out from the network's number.
constexpr NetworkBlock ArvexKIRO2LIN[] = {{LIN_01, 234}, {LIN_02, 246}, {LIN_03, 258}, {LIN_04, 270}, {LIN_05, 282}, {LIN_06, 872}};
// A group names only networks, so its order needn't follow the offsets. The LSFTCAN and SWCAN
// networks of this class are in neither group.
constexpr Network::NetID ArvexKIRO2Group0[] = {DWCAN_01, DWCAN_03, DWCAN_05, DWCAN_07};
constexpr Network::NetID ArvexKIRO2Group1[] = {DWCAN_08, DWCAN_02, DWCAN_04, DWCAN_06};
constexpr NetIDList ArvexKIRO2Groups[] = {ArvexKIRO2Group0, ArvexKIRO2Group1};

// ArvexKIRO3Settings
constexpr NetworkBlock ArvexKIRO3CAN[] = {{DWCAN_01, 36}, {DWCAN_08, 58}, {DWCAN_02, 80}, {DWCAN_03, 102}, {DWCAN_04, 124}, {DWCAN_05, 146}, {DWCAN_06, 168}, {DWCAN_07, 190}, {DWCAN_09, 668}, {DWCAN_10, 690}, {DWCAN_11, 712}, {DWCAN_12, 734}, {DWCAN_13, 756}, {DWCAN_14, 778}, {DWCAN_15, 800}, {DWCAN_16, 822}};
// LIN_01 and LIN_02 follow the first eight CAN blocks, at 190 + 22 = 212; LIN_03 to LIN_08 form a
// second run from 920, in steps of 10.
constexpr NetworkBlock ArvexKIRO3LIN[] = {{LIN_01, 212}, {LIN_02, 222}, {LIN_03, 920}, {LIN_04, 930}, {LIN_05, 940}, {LIN_06, 950}, {LIN_07, 960}, {LIN_08, 970}};
// The first two blocks are 24 bytes apart, whereas ETHERNET_03 lies at 904, behind the second run
// of CAN blocks and 16 bytes before LIN_03.
constexpr NetworkBlock ArvexKIRO3Ethernet[] = {{ETHERNET_01, 584}, {ETHERNET_02, 608}, {ETHERNET_03, 904}};
// The two groups cover DWCAN_01 to DWCAN_08. DWCAN_09 to DWCAN_16 have blocks in the CAN table but
// belong to no group.
constexpr Network::NetID ArvexKIRO3Group0[] = {DWCAN_01, DWCAN_03, DWCAN_05, DWCAN_07};
constexpr Network::NetID ArvexKIRO3Group1[] = {DWCAN_08, DWCAN_02, DWCAN_04, DWCAN_06};
constexpr NetIDList ArvexKIRO3Groups[] = {ArvexKIRO3Group0, ArvexKIRO3Group1};

// ArvexKIRO3FlexRaySettings
constexpr NetworkBlock ArvexKIRO3FlexRayCAN[] = {{DWCAN_01, 36}, {DWCAN_08, 58}, {DWCAN_02, 80}, {DWCAN_03, 102}, {DWCAN_04, 124}, {DWCAN_05, 146}, {DWCAN_06, 168}, {DWCAN_07, 190}};
// LIN_01 and LIN_02 lie where ArvexKIRO3 has them, but LIN_03 is at 846 instead of 920, so the two
// classes can't share a table.
constexpr NetworkBlock ArvexKIRO3FlexRayLIN[] = {{LIN_01, 212}, {LIN_02, 222}, {LIN_03, 846}, {LIN_04, 856}};
constexpr Network::NetID ArvexKIRO3FlexRayGroup0[] = {DWCAN_01, DWCAN_03, DWCAN_05, DWCAN_07};
constexpr Network::NetID ArvexKIRO3FlexRayGroup1[] = {DWCAN_08, DWCAN_02, DWCAN_04, DWCAN_06};
constexpr NetIDList ArvexKIRO3FlexRayGroups[] = {ArvexKIRO3FlexRayGroup0, ArvexKIRO3FlexRayGroup1};

// ArvexKIRO3T1SLINSettings
constexpr NetworkBlock ArvexKIRO3T1SLINCAN[] = {{DWCAN_01, 36}, {DWCAN_08, 58}, {DWCAN_02, 80}, {DWCAN_03, 102}, {DWCAN_04, 124}, {DWCAN_05, 146}, {DWCAN_06, 168}, {DWCAN_07, 190}};
// LIN_03 comes after the T1S ports: the last port begins at 684 + 7 * 44 = 992 and uses 20 bytes,
// up to 1011, and LIN_03 starts at 1020.
constexpr NetworkBlock ArvexKIRO3T1SLINLIN[] = {{LIN_01, 212}, {LIN_02, 222}, {LIN_03, 1020}, {LIN_04, 1030}, {LIN_05, 1040}, {LIN_06, 1050}, {LIN_07, 1060}, {LIN_08, 1070}, {LIN_09, 1080}, {LIN_10, 1090}};
constexpr Network::NetID ArvexKIRO3T1SLINGroup0[] = {DWCAN_01, DWCAN_03, DWCAN_05, DWCAN_07};
constexpr Network::NetID ArvexKIRO3T1SLINGroup1[] = {DWCAN_08, DWCAN_02, DWCAN_04, DWCAN_06};
constexpr NetIDList ArvexKIRO3T1SLINGroups[] = {ArvexKIRO3T1SLINGroup0, ArvexKIRO3T1SLINGroup1};
// The position in this list picks the block: AE_01 is k = 0 at 684 and AE_03 is k = 2 at 772.
// Reordering it would move ports onto each other's bytes.
constexpr Network::NetID ArvexKIRO3T1SLINT1SPorts[] = {AE_01, AE_02, AE_03, AE_04, AE_05, AE_06, AE_07, AE_08};

// ArvexVASK2Settings
constexpr NetworkBlock ArvexVASK2CAN[] = {{DWCAN_01, 36}, {DWCAN_02, 58}, {DWCAN_03, 80}, {DWCAN_04, 102}, {DWCAN_05, 124}, {DWCAN_06, 146}, {DWCAN_07, 168}, {DWCAN_08, 190}};
// The CAN blocks above run in number order, with DWCAN_08 last at 190 instead of second at 58 as
// in ArvexKIRO3; the LIN blocks still begin at 212.
constexpr NetworkBlock ArvexVASK2LIN[] = {{LIN_01, 212}, {LIN_02, 222}};
constexpr NetworkBlock ArvexVASK2Ethernet[] = {{ETHERNET_01, 584}, {ETHERNET_02, 608}};
constexpr Network::NetID ArvexVASK2Group0[] = {DWCAN_01, DWCAN_03, DWCAN_05, DWCAN_07};
constexpr Network::NetID ArvexVASK2Group1[] = {DWCAN_08, DWCAN_02, DWCAN_04, DWCAN_06};
constexpr NetIDList ArvexVASK2Groups[] = {ArvexVASK2Group0, ArvexVASK2Group1};

// ArvexHaldenSettings
constexpr NetworkBlock ArvexHaldenCAN[] = {{DWCAN_01, 24}, {DWCAN_02, 46}, {DWCAN_03, 68}, {DWCAN_04, 90}, {DWCAN_05, 112}, {DWCAN_06, 134}, {DWCAN_07, 156}, {DWCAN_08, 178}};
// The CAN blocks start at 24 here, 12 bytes earlier than in ArvexVASK2, which moves LIN_01 from
// 212 to 200.
constexpr NetworkBlock ArvexHaldenLIN[] = {{LIN_01, 200}, {LIN_02, 210}};

// EtherPELLSettings
constexpr NetworkBlock EtherPELLCAN[] = {{DWCAN_01, 2}};
// LIN_01 is at 46 as in ZelkQuarn, though this class has no DWCAN_02; the 22 bytes from 24 on have
// no entry here.
constexpr NetworkBlock EtherPELLLIN[] = {{LIN_01, 46}};

// ZelkA2BSettings
constexpr NetworkBlock ZelkA2BCAN[] = {{DWCAN_01, 6}, {DWCAN_02, 28}};
constexpr NetworkBlock ZelkA2BLIN[] = {{LIN_01, 50}};

// ZelkLirrSettings
constexpr NetworkBlock ZelkLirrCAN[] = {{DWCAN_01, 10}, {DWCAN_02, 32}};
// AE_01 isn't a T1S port of this class, so t1sFieldOffset raises ParameterOutOfRange for it. AE_02
// is k = 0.
constexpr Network::NetID ZelkLirrT1SPorts[] = {AE_02, AE_03};

// ZelkLirr3Settings
constexpr NetworkBlock ZelkLirr3CAN[] = {{DWCAN_01, 10}, {DWCAN_02, 32}};
// The AE ports have an Ethernet block too, followed 16 bytes later by their AE or T1S block: AE_01
// at 368 and 384, AE_02 at 400 and 416. The two kinds of block therefore alternate.
constexpr NetworkBlock ZelkLirr3Ethernet[] = {{ETHERNET_01, 332}, {AE_01, 368}, {AE_02, 400}, {AE_03, 428}, {AE_04, 456}, {AE_05, 484}, {AE_06, 512}, {AE_07, 540}};
constexpr NetworkBlock ZelkLirr3AE[] = {{AE_01, 384}};
// AE_01 is left out, as it is in the AE table instead, so AE_02 is k = 0. The same k picks the
// multi-ID entry, the last of the six being at 578 + 5 * 16 = 658.
constexpr Network::NetID ZelkLirr3T1SPorts[] = {AE_02, AE_03, AE_04, AE_05, AE_06, AE_07};

// ZelkQuarnSettings
constexpr NetworkBlock ZelkQuarnCAN[] = {{DWCAN_01, 2}, {DWCAN_02, 24}};
constexpr NetworkBlock ZelkQuarnLIN[] = {{LIN_01, 46}};

// ZelkMirraSettings
constexpr NetworkBlock ZelkMirraCAN[] = {{DWCAN_01, 214}, {DWCAN_08, 236}, {DWCAN_02, 258}, {DWCAN_03, 280}, {DWCAN_04, 302}, {DWCAN_05, 324}, {DWCAN_06, 346}, {DWCAN_07, 368}};
constexpr NetworkBlock ZelkMirraSWCAN[] = {{SWCAN_01, 390}, {SWCAN_02, 406}};
constexpr NetworkBlock ZelkMirraLIN[] = {{LIN_01, 422}};

// ZelkMirra2Settings
constexpr NetworkBlock ZelkMirra2CAN[] = {{DWCAN_01, 6}, {DWCAN_08, 28}, {DWCAN_02, 50}, {DWCAN_03, 72}, {DWCAN_04, 94}, {DWCAN_05, 116}, {DWCAN_06, 138}, {DWCAN_07, 160}};
// The two blocks are 420 bytes apart, so each needs its own offset; a fixed step from LIN_01 would
// miss LIN_02.
constexpr NetworkBlock ZelkMirra2LIN[] = {{LIN_01, 410}, {LIN_02, 830}};

// ZelkDorvoSettings
constexpr NetworkBlock ZelkDorvoCAN[] = {{DWCAN_01, 6}, {DWCAN_08, 28}, {DWCAN_02, 50}, {DWCAN_03, 72}, {DWCAN_04, 94}, {DWCAN_05, 116}, {DWCAN_06, 138}, {DWCAN_07, 160}};
// The CAN offsets above equal those of ZelkMirra2, but LIN_01 is at 512 instead of 410, and this
// class has termination groups.
constexpr NetworkBlock ZelkDorvoLIN[] = {{LIN_01, 512}};
constexpr Network::NetID ZelkDorvoGroup0[] = {DWCAN_01, DWCAN_03, DWCAN_05, DWCAN_07};
constexpr Network::NetID ZelkDorvoGroup1[] = {DWCAN_08, DWCAN_02, DWCAN_04, DWCAN_06};
constexpr NetIDList ZelkDorvoGroups[] = {ZelkDorvoGroup0, ZelkDorvoGroup1};

// ZelkTolvanSettings
constexpr NetworkBlock ZelkTolvanCAN[] = {{DWCAN_01, 6}, {DWCAN_08, 28}, {DWCAN_02, 50}, {DWCAN_03, 72}, {DWCAN_04, 94}, {DWCAN_05, 116}};
constexpr NetworkBlock ZelkTolvanLIN[] = {{LIN_01, 412}};
// The groups aren't split by odd and even here: four networks share the first and two the second,
// DWCAN_08 and DWCAN_05.
constexpr Network::NetID ZelkTolvanGroup0[] = {DWCAN_01, DWCAN_02, DWCAN_03, DWCAN_04};
constexpr Network::NetID ZelkTolvanGroup1[] = {DWCAN_08, DWCAN_05};
constexpr NetIDList ZelkTolvanGroups[] = {ZelkTolvanGroup0, ZelkTolvanGroup1};

// ZelkTolvan2Settings
constexpr NetworkBlock ZelkTolvan2CAN[] = {{DWCAN_01, 10}, {DWCAN_02, 32}, {DWCAN_03, 54}, {DWCAN_04, 76}};
// Two runs in steps of 10: LIN_01 to LIN_10 from 1456 to 1546, then LIN_11 onwards from 2080. The
// T1S ports lie between, with the last one's 20 bytes ending at 1688 + 7 * 44 + 19 = 2015.
constexpr NetworkBlock ZelkTolvan2LIN[] = {{LIN_01, 1456}, {LIN_02, 1466}, {LIN_03, 1476}, {LIN_04, 1486}, {LIN_05, 1496}, {LIN_06, 1506}, {LIN_07, 1516}, {LIN_08, 1526}, {LIN_09, 1536}, {LIN_10, 1546}, {LIN_11, 2080}, {LIN_12, 2090}, {LIN_13, 2100}, {LIN_14, 2110}, {LIN_15, 2120}, {LIN_16, 2130}};
// Each CAN network is a group of its own, so the list has four groups of one.
constexpr Network::NetID ZelkTolvan2Group0[] = {DWCAN_01};
constexpr Network::NetID ZelkTolvan2Group1[] = {DWCAN_02};
constexpr Network::NetID ZelkTolvan2Group2[] = {DWCAN_03};
constexpr Network::NetID ZelkTolvan2Group3[] = {DWCAN_04};
constexpr NetIDList ZelkTolvan2Groups[] = {ZelkTolvan2Group0, ZelkTolvan2Group1, ZelkTolvan2Group2, ZelkTolvan2Group3};
// The ports start with AE_03, so AE_03 is k = 0 at 1688 and AE_10 is k = 7 at 1996.
constexpr Network::NetID ZelkTolvan2T1SPorts[] = {AE_03, AE_04, AE_05, AE_06, AE_07, AE_08, AE_09, AE_10};

// ZelkKalloSettings
constexpr NetworkBlock ZelkKalloCAN[] = {{DWCAN_01, 2}, {DWCAN_02, 24}};
constexpr NetworkBlock ZelkKalloLIN[] = {{LIN_01, 46}};

// ZelkVinnSettings
constexpr NetworkBlock ZelkVinnCAN[] = {{DWCAN_01, 2}, {DWCAN_02, 24}};
// ZelkQuarn, ZelkKallo and ZelkVinn have equal offsets but separate tables, so changing one leaves
// the others as they are.
constexpr NetworkBlock ZelkVinnLIN[] = {{LIN_01, 46}};

// ZelkRessa2Settings
constexpr NetworkBlock ZelkRessa2CAN[] = {{DWCAN_01, 54}, {DWCAN_08, 76}};
// LIN_01 doesn't follow directly: the 22 bytes of DWCAN_08 from 76 end at 98, and 4 more bytes lie
// before 102.
constexpr NetworkBlock ZelkRessa2LIN[] = {{LIN_01, 102}};

// ZelkSelkT1SSettings
constexpr Network::NetID ZelkSelkT1ST1SPorts[] = {AE_01};

// Brisko3Settings
constexpr NetworkBlock Brisko3CAN[] = {{DWCAN_01, 0}, {DWCAN_08, 12}};

// Brisko4_1Settings
constexpr NetworkBlock Brisko4_1CAN[] = {{DWCAN_01, 2}};

// Brisko4_2Settings
constexpr NetworkBlock Brisko4_2CAN[] = {{DWCAN_01, 2}, {DWCAN_02, 24}};
constexpr Network::NetID Brisko4_2Group0[] = {DWCAN_01};
constexpr Network::NetID Brisko4_2Group1[] = {DWCAN_02};
constexpr NetIDList Brisko4_2Groups[] = {Brisko4_2Group0, Brisko4_2Group1};

// Brisko4_4_2ELSettings
constexpr NetworkBlock Brisko4_4_2ELCAN[] = {{DWCAN_01, 2}, {DWCAN_02, 24}};
// LIN_01 is at 94 as in Brisko4_4, where four CAN networks take the space up to 90; here the bytes
// from 46 to 93 have no entry.
constexpr NetworkBlock Brisko4_4_2ELLIN[] = {{LIN_01, 94}};

// Brisko4_2ELSettings
constexpr NetworkBlock Brisko4_2ELCAN[] = {{DWCAN_01, 2}, {DWCAN_02, 24}};
constexpr NetworkBlock Brisko4_2ELLIN[] = {{LIN_01, 94}};
constexpr Network::NetID Brisko4_2ELGroup0[] = {DWCAN_01};
constexpr Network::NetID Brisko4_2ELGroup1[] = {DWCAN_02};
constexpr NetIDList Brisko4_2ELGroups[] = {Brisko4_2ELGroup0, Brisko4_2ELGroup1};

// Brisko4_4Settings
constexpr NetworkBlock Brisko4_4CAN[] = {{DWCAN_01, 2}, {DWCAN_02, 24}, {DWCAN_03, 46}, {DWCAN_04, 68}};
constexpr NetworkBlock Brisko4_4LIN[] = {{LIN_01, 94}};
constexpr Network::NetID Brisko4_4Group0[] = {DWCAN_01, DWCAN_03};
constexpr Network::NetID Brisko4_4Group1[] = {DWCAN_02, DWCAN_04};
constexpr NetIDList Brisko4_4Groups[] = {Brisko4_4Group0, Brisko4_4Group1};

// Brisko4IndustrialSettings
constexpr NetworkBlock Brisko4IndustrialCAN[] = {{DWCAN_01, 0}, {DWCAN_02, 22}};
constexpr Network::NetID Brisko4IndustrialGroup0[] = {DWCAN_01};
constexpr Network::NetID Brisko4IndustrialGroup1[] = {DWCAN_02};
constexpr NetIDList Brisko4IndustrialGroups[] = {Brisko4IndustrialGroup0, Brisko4IndustrialGroup1};

// LumexSettings
constexpr NetworkBlock LumexCAN[] = {{DWCAN_01, 4}, {LSFTCAN_01, 30}};
// The same bytes at 30 are listed in the CAN table too, so both accessors find LSFTCAN_01, each
// checking the length of its own block type.
constexpr NetworkBlock LumexLSFTCAN[] = {{LSFTCAN_01, 30}};
constexpr NetworkBlock LumexSWCAN[] = {{SWCAN_01, 16}};
constexpr Network::NetID LumexGroup0[] = {DWCAN_01};
// A single group, and the layout gives no mask: getTerminationGroups returns this group while
// getTerminationEnables answers null.
constexpr NetIDList LumexGroups[] = {LumexGroup0};

} // namespace

const SettingsLayout& ArvexKIROSettings::layout() const {
	// canFDAfterCAN stays false because the CAN blocks are 12 bytes apart: 12 bytes past DWCAN_01
	// is already DWCAN_08. lsftcanAsCAN sends LSFTCAN_01 to its entry at 62 in the CAN table.
	static constexpr SettingsLayout table{.can = ArvexKIROCAN, .lsftcanAsCAN = true, .swcan = ArvexKIROSWCAN, .lin = ArvexKIROLIN};
	return table;
}

const SettingsLayout& ArvexKIRO2Settings::layout() const {
	static constexpr SettingsLayout table{.can = ArvexKIRO2CAN, .canFDAfterCAN = true, .lsftcanAsCAN = true, .swcan = ArvexKIRO2SWCAN, .lin = ArvexKIRO2LIN, .terminationGroups = ArvexKIRO2Groups, .terminationMask = 864};
	return table;
}

const SettingsLayout& ArvexKIRO3Settings::layout() const {
	static constexpr SettingsLayout table{.can = ArvexKIRO3CAN, .canFDAfterCAN = true, .lin = ArvexKIRO3LIN, .ethernet = ArvexKIRO3Ethernet, .terminationGroups = ArvexKIRO3Groups, .terminationMask = 16};
	return table;
}

const SettingsLayout& ArvexKIRO3FlexRaySettings::layout() const {
	static constexpr SettingsLayout table{.can = ArvexKIRO3FlexRayCAN, .canFDAfterCAN = true, .lin = ArvexKIRO3FlexRayLIN, .terminationGroups = ArvexKIRO3FlexRayGroups, .terminationMask = 16};
	return table;
}

const SettingsLayout& ArvexKIRO3T1SLINSettings::layout() const {
	// Multi-ID data stays inside the port's 20 bytes, as no table is given: AE_02 begins at 728,
	// with the enable mask at 740 and the ids at 741 to 747. termination is false, so that flag
	// isn't served.
	static constexpr SettingsLayout table{.can = ArvexKIRO3T1SLINCAN, .canFDAfterCAN = true, .lin = ArvexKIRO3T1SLINLIN, .terminationGroups = ArvexKIRO3T1SLINGroups, .terminationMask = 16, .t1s = T1SLayout{.networks = ArvexKIRO3T1SLINT1SPorts, .firstBlock = 684, .spacing = 44, .blockBytes = 20, .extended = true}};
	return table;
}

const SettingsLayout& ArvexVASK2Settings::layout() const {
	static constexpr SettingsLayout table{.can = ArvexVASK2CAN, .canFDAfterCAN = true, .lin = ArvexVASK2LIN, .ethernet = ArvexVASK2Ethernet, .terminationGroups = ArvexVASK2Groups, .terminationMask = 16};
	return table;
}

const SettingsLayout& ArvexHaldenSettings::layout() const {
	static constexpr SettingsLayout table{.can = ArvexHaldenCAN, .canFDAfterCAN = true, .lin = ArvexHaldenLIN};
	return table;
}

const SettingsLayout& EtherPELLSettings::layout() const {
	static constexpr SettingsLayout table{.can = EtherPELLCAN, .canFDAfterCAN = true, .lin = EtherPELLLIN};
	return table;
}

const SettingsLayout& ZelkA2BSettings::layout() const {
	static constexpr SettingsLayout table{.can = ZelkA2BCAN, .canFDAfterCAN = true, .lin = ZelkA2BLIN};
	return table;
}

const SettingsLayout& ZelkLirrSettings::layout() const {
	// The 6 bytes end with the flags byte, and extended is false, so byte 6 and the multi-ID bytes
	// are not served. AE_03 begins at 408 + 28 = 436.
	static constexpr SettingsLayout table{.can = ZelkLirrCAN, .canFDAfterCAN = true, .t1s = T1SLayout{.networks = ZelkLirrT1SPorts, .firstBlock = 408, .spacing = 28, .blockBytes = 6, .termination = true}};
	return table;
}

const SettingsLayout& ZelkLirr3Settings::layout() const {
	// The multi-ID bytes need a table of their own, because byte 12 of AE_02's port would be 416 +
	// 12 = 428, the start of AE_03's Ethernet block. AE_03 has its entry at 578 + 16 = 594.
	static constexpr SettingsLayout table{.can = ZelkLirr3CAN, .canFDAfterCAN = true, .ethernet = ZelkLirr3Ethernet, .ae = ZelkLirr3AE, .t1s = T1SLayout{.networks = ZelkLirr3T1SPorts, .firstBlock = 416, .spacing = 28, .blockBytes = 7, .extended = true, .multiIDTable = T1SLayout::MultiIDTable{578, 16}}};
	return table;
}

const SettingsLayout& ZelkQuarnSettings::layout() const {
	static constexpr SettingsLayout table{.can = ZelkQuarnCAN, .canFDAfterCAN = true, .lin = ZelkQuarnLIN};
	return table;
}

const SettingsLayout& ZelkMirraSettings::layout() const {
	static constexpr SettingsLayout table{.can = ZelkMirraCAN, .canFDAfterCAN = true, .swcan = ZelkMirraSWCAN, .lin = ZelkMirraLIN};
	return table;
}

const SettingsLayout& ZelkMirra2Settings::layout() const {
	static constexpr SettingsLayout table{.can = ZelkMirra2CAN, .canFDAfterCAN = true, .lin = ZelkMirra2LIN};
	return table;
}

const SettingsLayout& ZelkDorvoSettings::layout() const {
	static constexpr SettingsLayout table{.can = ZelkDorvoCAN, .canFDAfterCAN = true, .lin = ZelkDorvoLIN, .terminationGroups = ZelkDorvoGroups, .terminationMask = 396};
	return table;
}

const SettingsLayout& ZelkTolvanSettings::layout() const {
	static constexpr SettingsLayout table{.can = ZelkTolvanCAN, .canFDAfterCAN = true, .lin = ZelkTolvanLIN, .terminationGroups = ZelkTolvanGroups, .terminationMask = 352};
	return table;
}

const SettingsLayout& ZelkTolvan2Settings::layout() const {
	// Here both switches are on, so the ports serve the core, extended and termination fields. The
	// mask at 1294 isn't on a multiple of 8.
	static constexpr SettingsLayout table{.can = ZelkTolvan2CAN, .canFDAfterCAN = true, .lin = ZelkTolvan2LIN, .terminationGroups = ZelkTolvan2Groups, .terminationMask = 1294, .t1s = T1SLayout{.networks = ZelkTolvan2T1SPorts, .firstBlock = 1688, .spacing = 44, .blockBytes = 20, .extended = true, .termination = true}};
	return table;
}

const SettingsLayout& ZelkKalloSettings::layout() const {
	static constexpr SettingsLayout table{.can = ZelkKalloCAN, .canFDAfterCAN = true, .lin = ZelkKalloLIN};
	return table;
}

const SettingsLayout& ZelkVinnSettings::layout() const {
	static constexpr SettingsLayout table{.can = ZelkVinnCAN, .canFDAfterCAN = true, .lin = ZelkVinnLIN};
	return table;
}

const SettingsLayout& ZelkRessa2Settings::layout() const {
	static constexpr SettingsLayout table{.can = ZelkRessa2CAN, .canFDAfterCAN = true, .lin = ZelkRessa2LIN};
	return table;
}

const SettingsLayout& ZelkSelkT1SSettings::layout() const {
	// One port makes the spacing irrelevant, since k is 0; a second port would need a real value
	// or it would share the bytes at 96. With no CAN table the CAN accessors answer null.
	static constexpr SettingsLayout table{.t1s = T1SLayout{.networks = ZelkSelkT1ST1SPorts, .firstBlock = 96, .spacing = 0, .blockBytes = 20, .extended = true}};
	return table;
}

const SettingsLayout& Brisko3Settings::layout() const {
	// As in ArvexKIRO, 12 bytes past DWCAN_01 is the next CAN block, so CAN FD must stay off.
	static constexpr SettingsLayout table{.can = Brisko3CAN};
	return table;
}

const SettingsLayout& Brisko4_1Settings::layout() const {
	static constexpr SettingsLayout table{.can = Brisko4_1CAN};
	return table;
}

const SettingsLayout& Brisko4_2Settings::layout() const {
	static constexpr SettingsLayout table{.can = Brisko4_2CAN, .canFDAfterCAN = true, .terminationGroups = Brisko4_2Groups, .terminationMask = 54};
	return table;
}

const SettingsLayout& Brisko4_4_2ELSettings::layout() const {
	static constexpr SettingsLayout table{.can = Brisko4_4_2ELCAN, .canFDAfterCAN = true, .lin = Brisko4_4_2ELLIN};
	return table;
}

const SettingsLayout& Brisko4_2ELSettings::layout() const {
	static constexpr SettingsLayout table{.can = Brisko4_2ELCAN, .canFDAfterCAN = true, .lin = Brisko4_2ELLIN, .terminationGroups = Brisko4_2ELGroups, .terminationMask = 302};
	return table;
}

const SettingsLayout& Brisko4_4Settings::layout() const {
	static constexpr SettingsLayout table{.can = Brisko4_4CAN, .canFDAfterCAN = true, .lin = Brisko4_4LIN, .terminationGroups = Brisko4_4Groups, .terminationMask = 302};
	return table;
}

const SettingsLayout& Brisko4IndustrialSettings::layout() const {
	static constexpr SettingsLayout table{.can = Brisko4IndustrialCAN, .canFDAfterCAN = true, .terminationGroups = Brisko4IndustrialGroups, .terminationMask = 200};
	return table;
}

const SettingsLayout& LumexSettings::layout() const {
	// lsftcanAsCAN is false, so LSFTCAN_01 is found through its own table; CAN FD blocks aren't
	// offered.
	static constexpr SettingsLayout table{.can = LumexCAN, .lsftcan = LumexLSFTCAN, .swcan = LumexSWCAN, .terminationGroups = LumexGroups};
	return table;
}

} // namespace velnor
