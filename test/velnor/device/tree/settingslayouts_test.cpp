/*
 * Checks where the settings classes place their blocks, with no device or communication object:
 * objects are built on a null pointer and asked directly. One test turns each listed class's own
 * layout into byte ranges, sorts them and demands that neighbours do not overlap and that none
 * runs past the structure. Another compares the accessors with offset tables written out here,
 * first on an empty structure and then on a zeroed one of full size, where a returned pointer
 * minus the start of the buffer gives the offset. The last shortens a structure to see which
 * blocks are still handed out.
 */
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
#include "velnor/device/tree/brisko44settings.h"
#include "velnor/device/tree/brisko4industrialsettings.h"
#include "velnor/device/tree/etherpellsettings.h"
#include "velnor/device/tree/lumexsettings.h"
#include "velnor/device/tree/nullsettings.h"
#include "velnor/device/tree/zelka2bsettings.h"
#include "velnor/device/tree/zelkdorvosettings.h"
#include "velnor/device/tree/zelkkallosettings.h"
#include "velnor/device/tree/zelklirr3settings.h"
#include "velnor/device/tree/zelklirrsettings.h"
#include "velnor/device/tree/zelkmirra2settings.h"
#include "velnor/device/tree/zelkmirrasettings.h"
#include "velnor/device/tree/zelkquarnsettings.h"
#include "velnor/device/tree/zelkressa2settings.h"
#include "velnor/device/tree/zelkselk2settings.h"
#include "velnor/device/tree/zelkselk3settings.h"
#include "velnor/device/tree/zelkselkduosettings.h"
#include "velnor/device/tree/zelkselkmaxsettings.h"
#include "velnor/device/tree/zelkselkt1ssettings.h"
#include "velnor/device/tree/zelktesselsettings.h"
#include "velnor/device/tree/zelktolvan2settings.h"
#include "velnor/device/tree/zelktolvansettings.h"
#include "velnor/device/tree/zelkvinnsettings.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velnor {
namespace {

using NetID = Network::NetID;

// A half-open byte range [begin, end) of a settings structure. Because end is the first byte after
// the field, two fields may touch without overlapping: one that ends at 58 and one that begins at
// 58 are fine.
struct Field {
	std::string name;
	size_t begin;
	size_t end;
	// Two tables may serve one network's block (Lumex's LSFT CAN 01 is both a CAN and an LSFTCAN block).
	std::optional<NetID> netid = std::nullopt;
};

struct SettingsClass {
	const char* name;
	std::function<std::unique_ptr<IDeviceSettings>()> make;
	// Fields the class's own operations use beyond its layout.
	std::vector<Field> own;
};

// The type S survives only inside the lambda, whose result is converted to a pointer to the
// interface, so classes of different types fit one list. The null argument stands where a
// communication object would go; reading a layout needs none.
template <class S>
SettingsClass Class(const char* name, std::vector<Field> own = {}) {
	return {name, [] { return std::make_unique<S>(nullptr); }, std::move(own)};
}

// The list for the overlap test. A class left out here is not checked for overlaps, and one whose
// operations address bytes by constants outside its layout needs those ranges listed too, or a
// clash with them goes unseen.
std::vector<SettingsClass> EveryClass() {
	return {
	    Class<ArvexKIROSettings>("ArvexKIRO"),
	    Class<ArvexKIRO2Settings>("ArvexKIRO2"),
	    Class<ArvexKIRO3Settings>("ArvexKIRO3"),
	    Class<ArvexKIRO3FlexRaySettings>("ArvexKIRO3FlexRay"),
	    Class<ArvexKIRO3T1SLINSettings>("ArvexKIRO3T1SLIN"),
	    Class<ArvexVASK2Settings>("ArvexVASK2"),
	    Class<ArvexHaldenSettings>("ArvexHalden"),
	    Class<EtherPELLSettings>("EtherPELL"),
	    Class<ZelkA2BSettings>("ZelkA2B"),
	    Class<ZelkLirrSettings>("ZelkLirr"),
	    Class<ZelkLirr3Settings>("ZelkLirr3", {{"PHY enable mask", ZelkLirr3Settings::PhyEnableMaskOffset,
	                                            ZelkLirr3Settings::PhyEnableMaskOffset +
	                                                ZelkLirr3Settings::PhyEnableMaskBytes}}),
	    Class<ZelkQuarnSettings>("ZelkQuarn",
	                             {{"PHY modes", ZelkQuarnSettings::PhyModeOffset,
	                               ZelkQuarnSettings::PhyModeOffset + ZelkQuarnSettings::PhyCount},
	                              {"PHY enables", ZelkQuarnSettings::PhyEnableOffset,
	                               ZelkQuarnSettings::PhyEnableOffset + ZelkQuarnSettings::PhyCount},
	                              {"PHY speeds", ZelkQuarnSettings::PhySpeedOffset,
	                               ZelkQuarnSettings::PhySpeedOffset + ZelkQuarnSettings::PhyCount}}),
	    Class<ZelkMirraSettings>("ZelkMirra",
	                             {{"output mask", ZelkMirraSettings::OutputMaskOffset, ZelkMirraSettings::OutputMaskOffset + 2},
	                              {"analog levels", ZelkMirraSettings::AnalogLevelsOffset,
	                               ZelkMirraSettings::AnalogLevelsOffset + 2},
	                              {"analog enables", ZelkMirraSettings::AnalogEnableOffset,
	                               ZelkMirraSettings::AnalogEnableOffset + 2}}),
	    Class<ZelkMirra2Settings>("ZelkMirra2"),
	    Class<ZelkDorvoSettings>("ZelkDorvo"),
	    Class<ZelkTolvanSettings>("ZelkTolvan"),
	    Class<ZelkTolvan2Settings>("ZelkTolvan2"),
	    Class<ZelkKalloSettings>("ZelkKallo"),
	    Class<ZelkVinnSettings>("ZelkVinn"),
	    Class<ZelkRessa2Settings>("ZelkRessa2"),
	    Class<ZelkSelk2Settings>("ZelkSelk2"),
	    Class<ZelkSelk3Settings>("ZelkSelk3"),
	    Class<ZelkSelkDuoSettings>("ZelkSelkDuo"),
	    Class<ZelkSelkT1SSettings>("ZelkSelkT1S"),
	    Class<ZelkSelkmaxSettings>("ZelkSelkmax"),
	    Class<ZelkTesselSettings>("ZelkTessel"),
	    Class<Brisko3Settings>("Brisko3"),
	    Class<Brisko4_1Settings>("Brisko4_1"),
	    Class<Brisko4_2Settings>("Brisko4_2"),
	    Class<Brisko4_2ELSettings>("Brisko4_2EL"),
	    Class<Brisko4_4Settings>("Brisko4_4"),
	    Class<Brisko4IndustrialSettings>("Brisko4Industrial"),
	    Class<LumexSettings>("Lumex", {{"termination word", LumexSettings::TerminationOffset,
	                                    LumexSettings::TerminationOffset + 2}}),
	};
}

// The table holds only offsets, so the caller supplies the size of the block type it belongs to.
// Each field keeps its network, which later lets the same block listed in two tables count once.
void AddBlocks(std::vector<Field>& fields, const char* kind, NetworkBlocks blocks, size_t size) {
	for (const auto& block : blocks)
		fields.push_back({std::string(kind) + " " + Network::GetDisplayNameOfNetID(block.netid), block.offset,
		                  block.offset + size, block.netid});
}

// Every byte range that the class's layout and operations address.
std::vector<Field> FieldsOf(const IDeviceSettings& settings, const std::vector<Field>& own) {
	const SettingsLayout& layout = settings.layout();
	std::vector<Field> fields = own;
	AddBlocks(fields, "CAN", layout.can, CANNetworkSettings::Size);
	// Only networks of type CAN have a CAN FD block behind their CAN block; the CAN table may also
	// hold LSFT CAN networks. In ArvexKIRO2 these lie at 210 and 222, so a CAN FD range claimed
	// for the first would begin at 222, right on the second.
	if (layout.canFDAfterCAN)
		for (const auto& block : layout.can)
			if (Network::GetTypeOfNetID(block.netid) == Network::Type::CAN)
				fields.push_back({std::string("CAN FD ") + Network::GetDisplayNameOfNetID(block.netid),
				                  block.offset + 12u, block.offset + 12u + CANFDNetworkSettings::Size});
	AddBlocks(fields, "LSFTCAN", layout.lsftcan, LSFTCANNetworkSettings::Size);
	AddBlocks(fields, "SWCAN", layout.swcan, SWCANNetworkSettings::Size);
	AddBlocks(fields, "LIN", layout.lin, LINNetworkSettings::Size);
	AddBlocks(fields, "Ethernet", layout.ethernet, EthernetNetworkSettings::Size);
	AddBlocks(fields, "AE", layout.ae, AENetworkSettings::Size);
	// The mask is 64 bits wide, hence 8 bytes: at offset 16 it covers bytes 16 to 23.
	if (layout.terminationMask)
		fields.push_back({"termination mask", *layout.terminationMask, *layout.terminationMask + 8u});
	if (layout.t1s) {
		const auto& t1s = *layout.t1s;
		for (size_t k = 0; k < t1s.networks.size(); k++) {
			// Port k of the class's list lies k spacings after the first. In ZelkLirr3 the blocks
			// start at 416 and lie 28 bytes apart, so the second is at 444. Ethernet blocks of the
			// same ports lie in between, at 400 and 428, which is why the range uses the block's
			// own size and not the spacing.
			const size_t port = t1s.firstBlock + k * t1s.spacing;
			fields.push_back({std::string("T1S ") + Network::GetDisplayNameOfNetID(t1s.networks[k]), port,
			                  port + t1s.blockBytes});
			if (t1s.multiIDTable) {
				// Some classes keep the multi-IDs in a table apart from the port blocks. An entry
				// takes 8 bytes, the enable mask and seven IDs, while the spacing may be larger:
				// ZelkLirr3's entries start 16 bytes apart, from 578.
				const size_t entry = t1s.multiIDTable->offset + k * t1s.multiIDTable->spacing;
				fields.push_back({"multi-ID entry", entry, entry + 8});
			}
		}
	}
	return fields;
}

TEST(SettingsLayoutTest, NoFieldOverlapsAnotherOrRunsPastTheStructure) {
	for (const auto& entry : EveryClass()) {
		SCOPED_TRACE(entry.name);
		const auto settings = entry.make();
		auto fields = FieldsOf(*settings, entry.own);
		// Sorting by start lets one pass over neighbours suffice: if each field ends at or before
		// the start of the next, no two fields further apart can overlap either. It also brings
		// equal blocks side by side, which std::unique needs because it compares neighbours only.
		std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.begin < b.begin; });
		// Merges only ranges that name the same network and cover the same bytes, as Lumex's
		// LSFTCAN_01 does at 30. The test of a.netid matters: two empty optionals compare equal,
		// so without it two unnamed fields on the same bytes would be merged and their clash lost.
		const auto sameBlock = [](const Field& a, const Field& b) {
			return a.netid && a.netid == b.netid && a.begin == b.begin && a.end == b.end;
		};
		fields.erase(std::unique(fields.begin(), fields.end(), sameBlock), fields.end());
		for (size_t i = 0; i < fields.size(); i++) {
			EXPECT_LE(fields[i].end, settings->structSize) << fields[i].name;
			if (i > 0) {
				EXPECT_LE(fields[i - 1].end, fields[i].begin) << fields[i - 1].name << " overlaps " << fields[i].name;
			}
		}
	}
}

// The offset tables of every settings class, as the devices lay out their structures.
struct Offset {
	NetID netid;
	long offset;
};
using Offsets = std::vector<Offset>;

// One class's expected offsets, written as plain numbers so that a change in a class's layout
// shows as a difference. The entries use designated initializers, which must follow the order of
// these members. What an entry leaves out takes the default: an empty list, false or no mask.
struct LayoutTable {
	const char* name;
	std::function<std::unique_ptr<IDeviceSettings>()> make;
	size_t structureBytes;
	Offsets can;
	// The CAN FD block of each DW CAN network lies 12 bytes after its CAN block.
	bool canFD = false;
	// The LSFTCAN accessor answers what the CAN accessor does.
	bool lsftcanAsCAN = false;
	// Not looked at when lsftcanAsCAN is set, because the CAN table then gives the answer.
	Offsets lsftcan{};
	Offsets swcan{};
	Offsets lin{};
	// May name AE networks too: ZelkLirr3's AE_01 has an Ethernet block at 368 and a separate AE
	// block at 384.
	Offsets ethernet{};
	Offsets ae{};
	// Empty means that the accessor must return null, unless the masks are members of the object.
	std::optional<long> terminationMask{};
	// The termination masks are members of the object (their own test holds them).
	bool masksInTheObject = false;
};

template <class S>
std::function<std::unique_ptr<IDeviceSettings>()> Maker() {
	return [] { return std::make_unique<S>(nullptr); };
}

// Unlike the list for the overlap test, this one includes NullSettings, which has no bytes and so
// must answer null everywhere. Networks are named in the order of their offsets, not of their
// numbers, so DWCAN_08 often comes right after DWCAN_01.
std::vector<LayoutTable> LayoutTables() {
	using enum NetID;
	// Blocks lie 22 bytes apart, 12 for CAN and the rest for CAN FD. ArvexVASK2 spans the same 36
	// to 190 but cannot share this list, since it has DWCAN_02 at 58 and DWCAN_08 at the end.
	const Offsets kiro3CAN = {{DWCAN_01, 36},  {DWCAN_08, 58},  {DWCAN_02, 80},  {DWCAN_03, 102},
	                          {DWCAN_04, 124}, {DWCAN_05, 146}, {DWCAN_06, 168}, {DWCAN_07, 190}};
	const Offsets mirra2CAN = {{DWCAN_01, 6},  {DWCAN_08, 28},  {DWCAN_02, 50},  {DWCAN_03, 72},
	                           {DWCAN_04, 94}, {DWCAN_05, 116}, {DWCAN_06, 138}, {DWCAN_07, 160}};
	const Offsets kalloCAN = {{DWCAN_01, 2}, {DWCAN_02, 24}};
	// A copy, because ArvexKIRO3FlexRay and ArvexKIRO3T1SLIN still need the list of eight. The
	// networks appended below lie in a second run, from 668 to 822 in the same steps of 22.
	Offsets kiro3AllCAN = kiro3CAN;
	kiro3AllCAN.insert(kiro3AllCAN.end(), {{DWCAN_09, 668},
	                                       {DWCAN_10, 690},
	                                       {DWCAN_11, 712},
	                                       {DWCAN_12, 734},
	                                       {DWCAN_13, 756},
	                                       {DWCAN_14, 778},
	                                       {DWCAN_15, 800},
	                                       {DWCAN_16, 822}});
	return {
	    {.name = "ArvexKIRO",
	     .make = Maker<ArvexKIROSettings>(),
	     .structureBytes = 744,
	     .can = {{DWCAN_01, 0}, {DWCAN_08, 12}, {DWCAN_02, 24}, {DWCAN_03, 36}, {LSFTCAN_01, 62}},
	     .lsftcanAsCAN = true,
	     .swcan = {{SWCAN_01, 48}},
	     .lin = {{LIN_01, 74}, {LIN_02, 84}, {LIN_03, 94}, {LIN_04, 104}}},
	    {.name = "ArvexKIRO2",
	     .make = Maker<ArvexKIRO2Settings>(),
	     .structureBytes = 936,
	     .can = {{DWCAN_01, 2},
	             {DWCAN_08, 24},
	             {DWCAN_02, 46},
	             {DWCAN_03, 68},
	             {DWCAN_04, 90},
	             {DWCAN_05, 112},
	             {DWCAN_06, 134},
	             {DWCAN_07, 156},
	             {LSFTCAN_01, 210},
	             {LSFTCAN_02, 222}},
	     .canFD = true,
	     .lsftcanAsCAN = true,
	     .swcan = {{SWCAN_01, 178}, {SWCAN_02, 194}},
	     .lin = {{LIN_01, 234}, {LIN_02, 246}, {LIN_03, 258}, {LIN_04, 270}, {LIN_05, 282}, {LIN_06, 872}},
	     .terminationMask = 864},
	    {.name = "ArvexKIRO3",
	     .make = Maker<ArvexKIRO3Settings>(),
	     .structureBytes = 1722,
	     .can = kiro3AllCAN,
	     .canFD = true,
	     .lin = {{LIN_01, 212},
	             {LIN_02, 222},
	             {LIN_03, 920},
	             {LIN_04, 930},
	             {LIN_05, 940},
	             {LIN_06, 950},
	             {LIN_07, 960},
	             {LIN_08, 970}},
	     .ethernet = {{ETHERNET_01, 584}, {ETHERNET_02, 608}, {ETHERNET_03, 904}},
	     .terminationMask = 16},
	    {.name = "ArvexKIRO3FlexRay",
	     .make = Maker<ArvexKIRO3FlexRaySettings>(),
	     .structureBytes = 1372,
	     .can = kiro3CAN,
	     .canFD = true,
	     .lin = {{LIN_01, 212}, {LIN_02, 222}, {LIN_03, 846}, {LIN_04, 856}},
	     .terminationMask = 16},
	    {.name = "ArvexKIRO3T1SLIN",
	     .make = Maker<ArvexKIRO3T1SLINSettings>(),
	     .structureBytes = 1594,
	     .can = kiro3CAN,
	     .canFD = true,
	     .lin = {{LIN_01, 212},
	             {LIN_02, 222},
	             {LIN_03, 1020},
	             {LIN_04, 1030},
	             {LIN_05, 1040},
	             {LIN_06, 1050},
	             {LIN_07, 1060},
	             {LIN_08, 1070},
	             {LIN_09, 1080},
	             {LIN_10, 1090}},
	     .terminationMask = 16},
	    {.name = "ArvexVASK2",
	     .make = Maker<ArvexVASK2Settings>(),
	     .structureBytes = 918,
	     .can = {{DWCAN_01, 36},
	             {DWCAN_02, 58},
	             {DWCAN_03, 80},
	             {DWCAN_04, 102},
	             {DWCAN_05, 124},
	             {DWCAN_06, 146},
	             {DWCAN_07, 168},
	             {DWCAN_08, 190}},
	     .canFD = true,
	     .lin = {{LIN_01, 212}, {LIN_02, 222}},
	     .ethernet = {{ETHERNET_01, 584}, {ETHERNET_02, 608}},
	     .terminationMask = 16},
	    {.name = "ArvexHalden",
	     .make = Maker<ArvexHaldenSettings>(),
	     .structureBytes = 628,
	     .can = {{DWCAN_01, 24},
	             {DWCAN_02, 46},
	             {DWCAN_03, 68},
	             {DWCAN_04, 90},
	             {DWCAN_05, 112},
	             {DWCAN_06, 134},
	             {DWCAN_07, 156},
	             {DWCAN_08, 178}},
	     .canFD = true,
	     .lin = {{LIN_01, 200}, {LIN_02, 210}}},
	    {.name = "EtherPELL",
	     .make = Maker<EtherPELLSettings>(),
	     .structureBytes = 316,
	     .can = {{DWCAN_01, 2}},
	     .canFD = true,
	     .lin = {{LIN_01, 46}}},
	    {.name = "ZelkA2B",
	     .make = Maker<ZelkA2BSettings>(),
	     .structureBytes = 416,
	     .can = {{DWCAN_01, 6}, {DWCAN_02, 28}},
	     .canFD = true,
	     .lin = {{LIN_01, 50}}},
	    {.name = "ZelkLirr",
	     .make = Maker<ZelkLirrSettings>(),
	     .structureBytes = 498,
	     .can = {{DWCAN_01, 10}, {DWCAN_02, 32}},
	     .canFD = true},
	    {.name = "ZelkLirr3",
	     .make = Maker<ZelkLirr3Settings>(),
	     .structureBytes = 674,
	     .can = {{DWCAN_01, 10}, {DWCAN_02, 32}},
	     .canFD = true,
	     .ethernet = {{ETHERNET_01, 332},
	                  {AE_01, 368},
	                  {AE_02, 400},
	                  {AE_03, 428},
	                  {AE_04, 456},
	                  {AE_05, 484},
	                  {AE_06, 512},
	                  {AE_07, 540}},
	     .ae = {{AE_01, 384}}},
	    {.name = "ZelkQuarn",
	     .make = Maker<ZelkQuarnSettings>(),
	     .structureBytes = 400,
	     .can = {{DWCAN_01, 2}, {DWCAN_02, 24}},
	     .canFD = true,
	     .lin = {{LIN_01, 46}}},
	    {.name = "ZelkMirra",
	     .make = Maker<ZelkMirraSettings>(),
	     .structureBytes = 776,
	     .can = {{DWCAN_01, 214},
	             {DWCAN_08, 236},
	             {DWCAN_02, 258},
	             {DWCAN_03, 280},
	             {DWCAN_04, 302},
	             {DWCAN_05, 324},
	             {DWCAN_06, 346},
	             {DWCAN_07, 368}},
	     .canFD = true,
	     .swcan = {{SWCAN_01, 390}, {SWCAN_02, 406}},
	     .lin = {{LIN_01, 422}}},
	    {.name = "ZelkMirra2",
	     .make = Maker<ZelkMirra2Settings>(),
	     .structureBytes = 960,
	     .can = mirra2CAN,
	     .canFD = true,
	     .lin = {{LIN_01, 410}, {LIN_02, 830}}},
	    {.name = "ZelkDorvo",
	     .make = Maker<ZelkDorvoSettings>(),
	     .structureBytes = 666,
	     .can = mirra2CAN,
	     .canFD = true,
	     .lin = {{LIN_01, 512}},
	     .terminationMask = 396},
	    {.name = "ZelkTolvan",
	     .make = Maker<ZelkTolvanSettings>(),
	     .structureBytes = 1026,
	     .can = {{DWCAN_01, 6}, {DWCAN_08, 28}, {DWCAN_02, 50}, {DWCAN_03, 72}, {DWCAN_04, 94}, {DWCAN_05, 116}},
	     .canFD = true,
	     .lin = {{LIN_01, 412}},
	     .terminationMask = 352},
	    {.name = "ZelkTolvan2",
	     .make = Maker<ZelkTolvan2Settings>(),
	     .structureBytes = 2156,
	     .can = {{DWCAN_01, 10}, {DWCAN_02, 32}, {DWCAN_03, 54}, {DWCAN_04, 76}},
	     .canFD = true,
	     .lin = {{LIN_01, 1456},
	             {LIN_02, 1466},
	             {LIN_03, 1476},
	             {LIN_04, 1486},
	             {LIN_05, 1496},
	             {LIN_06, 1506},
	             {LIN_07, 1516},
	             {LIN_08, 1526},
	             {LIN_09, 1536},
	             {LIN_10, 1546},
	             {LIN_11, 2080},
	             {LIN_12, 2090},
	             {LIN_13, 2100},
	             {LIN_14, 2110},
	             {LIN_15, 2120},
	             {LIN_16, 2130}},
	     .terminationMask = 1294},
	    {.name = "ZelkKallo",
	     .make = Maker<ZelkKalloSettings>(),
	     .structureBytes = 348,
	     .can = kalloCAN,
	     .canFD = true,
	     .lin = {{LIN_01, 46}}},
	    {.name = "ZelkVinn",
	     .make = Maker<ZelkVinnSettings>(),
	     .structureBytes = 322,
	     .can = kalloCAN,
	     .canFD = true,
	     .lin = {{LIN_01, 46}}},
	    {.name = "ZelkRessa2",
	     .make = Maker<ZelkRessa2Settings>(),
	     .structureBytes = 422,
	     .can = {{DWCAN_01, 54}, {DWCAN_08, 76}},
	     .canFD = true,
	     .lin = {{LIN_01, 102}}},
	    {.name = "ZelkSelk2", .make = Maker<ZelkSelk2Settings>(), .structureBytes = 170, .can = {}},
	    {.name = "ZelkSelk3", .make = Maker<ZelkSelk3Settings>(), .structureBytes = 68, .can = {}},
	    {.name = "ZelkSelkDuo", .make = Maker<ZelkSelkDuoSettings>(), .structureBytes = 38, .can = {}},
	    {.name = "ZelkSelkT1S", .make = Maker<ZelkSelkT1SSettings>(), .structureBytes = 160, .can = {}},
	    {.name = "ZelkSelkmax", .make = Maker<ZelkSelkmaxSettings>(), .structureBytes = 142, .can = {}},
	    {.name = "ZelkTessel", .make = Maker<ZelkTesselSettings>(), .structureBytes = 86, .can = {}},
	    {.name = "Brisko3",
	     .make = Maker<Brisko3Settings>(),
	     .structureBytes = 40,
	     .can = {{DWCAN_01, 0}, {DWCAN_08, 12}}},
	    {.name = "Brisko4_1", .make = Maker<Brisko4_1Settings>(), .structureBytes = 148, .can = {{DWCAN_01, 2}}},
	    {.name = "Brisko4_2",
	     .make = Maker<Brisko4_2Settings>(),
	     .structureBytes = 148,
	     .can = kalloCAN,
	     .canFD = true,
	     .terminationMask = 54},
	    {.name = "Brisko4_2EL",
	     .make = Maker<Brisko4_2ELSettings>(),
	     .structureBytes = 342,
	     .can = kalloCAN,
	     .canFD = true,
	     .lin = {{LIN_01, 94}},
	     .terminationMask = 302},
	    {.name = "Brisko4_4",
	     .make = Maker<Brisko4_4Settings>(),
	     .structureBytes = 342,
	     .can = {{DWCAN_01, 2}, {DWCAN_02, 24}, {DWCAN_03, 46}, {DWCAN_04, 68}},
	     .canFD = true,
	     .lin = {{LIN_01, 94}},
	     .terminationMask = 302},
	    {.name = "Brisko4Industrial",
	     .make = Maker<Brisko4IndustrialSettings>(),
	     .structureBytes = 228,
	     .can = {{DWCAN_01, 0}, {DWCAN_02, 22}},
	     .canFD = true,
	     .terminationMask = 200},
	    {.name = "Lumex",
	     .make = Maker<LumexSettings>(),
	     .structureBytes = 64,
	     .can = {{DWCAN_01, 4}, {LSFTCAN_01, 30}},
	     .lsftcan = {{LSFTCAN_01, 30}},
	     .swcan = {{SWCAN_01, 16}},
	     .masksInTheObject = true},
	    {.name = "Null", .make = Maker<NullSettings>(), .structureBytes = 0, .can = {}},
	};
}

// Every network that any table names.
const std::vector<NetID>& EveryTableNetwork() {
	using enum NetID;
	// The accessors are asked about all of these, so a network missing here is never checked, even
	// if a table gives it an offset. Networks that a table does not name matter as much, since
	// they must give -1 there.
	static const std::vector<NetID> networks = {
	    DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06,    DWCAN_07,    DWCAN_09,    DWCAN_10,
	    DWCAN_11, DWCAN_12, DWCAN_13, DWCAN_14, DWCAN_15, DWCAN_16, SWCAN_01,    SWCAN_02,    LSFTCAN_01,  LSFTCAN_02,
	    LIN_01,   LIN_02,   LIN_03,   LIN_04,   LIN_05,   LIN_06,   LIN_07,      LIN_08,      LIN_09,      LIN_10,
	    LIN_11,   LIN_12,   LIN_13,   LIN_14,   LIN_15,   LIN_16,   ETHERNET_01, ETHERNET_02, ETHERNET_03, AE_01,
	    AE_02,    AE_03,    AE_04,    AE_05,    AE_06,    AE_07,    AE_08,       AE_09,       AE_10};
	return networks;
}

// Selects the networks whose CAN block is followed by a CAN FD block in the tables marked canFD;
// LSFT CAN networks in the same table must not pass. A DW CAN network missing from this list would
// be expected to have no CAN FD block.
bool IsDWCAN(NetID netid) {
	using enum NetID;
	static const std::vector<NetID> dwcan = {DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05,
	                                         DWCAN_06, DWCAN_07, DWCAN_09, DWCAN_10, DWCAN_11, DWCAN_12,
	                                         DWCAN_13, DWCAN_14, DWCAN_15, DWCAN_16};
	return std::find(dwcan.begin(), dwcan.end(), netid) != dwcan.end();
}

// Answers -1 for a network the table does not name, the same value that the accessor test gives a
// null pointer, so both sides compare directly.
long OffsetIn(const Offsets& table, NetID netid) {
	const auto found = std::find_if(table.begin(), table.end(), [&](const Offset& o) { return o.netid == netid; });
	return found == table.end() ? -1 : found->offset;
}

// Each accessor of each class gives exactly the blocks of its table, and nothing before the structure is read.
TEST(SettingsLayoutTest, AccessorsGiveTheBlocksOfTheirTables) {
	for (const auto& table : LayoutTables()) {
		SCOPED_TRACE(table.name);
		auto settings = table.make();
		EXPECT_EQ(settings->structSize, table.structureBytes);
		// Turns a returned pointer into an offset by subtracting the start of the structure as
		// read. The start is fetched at each call, because the assign below gives the vector a new
		// buffer. This works only for pointers into that buffer.
		const auto offsetOf = [&](const void* block) -> long {
			return block ? static_cast<const uint8_t*>(block) - settings->settingsAsRead.data() : -1;
		};
		const auto offsetsOf = [&](NetID netid) {
			return std::vector<long>{
			    offsetOf(settings->getCANSettingsFor(netid)),     offsetOf(settings->getCANFDSettingsFor(netid)),
			    offsetOf(settings->getLSFTCANSettingsFor(netid)), offsetOf(settings->getSWCANSettingsFor(netid)),
			    offsetOf(settings->getLINSettingsFor(netid)),     offsetOf(settings->getEthernetSettingsFor(netid)),
			    offsetOf(settings->getAESettingsFor(netid))};
		};
		// settingsAsRead is still empty here, so no accessor has a block to point to. This has to
		// run before the assign below.
		for (const NetID netid : EveryTableNetwork())
			EXPECT_EQ(offsetsOf(netid), std::vector<long>(7, -1)) << "before a read";
		EXPECT_EQ(settings->getTerminationEnables(), nullptr);

		// Zeros will do, since only addresses are compared and never contents.
		settings->settingsAsRead.assign(table.structureBytes, 0);
		for (const NetID netid : EveryTableNetwork()) {
			SCOPED_TRACE(Network::GetDisplayNameOfNetID(netid));
			const long can = OffsetIn(table.can, netid);
			// For ArvexKIRO3, DWCAN_09 has its CAN block at 668 and so its CAN FD block at 680,
			// with -1 elsewhere. For ArvexKIRO2, LSFTCAN_01 gives 210 for CAN and again for
			// LSFTCAN, but no CAN FD block. With lsftcanAsCAN even a DW CAN network gives its CAN
			// offset from the LSFTCAN accessor.
			const std::vector<long> expected = {can,
			                                    table.canFD && can >= 0 && IsDWCAN(netid) ? can + 12 : -1,
			                                    table.lsftcanAsCAN ? can : OffsetIn(table.lsftcan, netid),
			                                    OffsetIn(table.swcan, netid),
			                                    OffsetIn(table.lin, netid),
			                                    OffsetIn(table.ethernet, netid),
			                                    OffsetIn(table.ae, netid)};
			EXPECT_EQ(offsetsOf(netid), expected) << "CAN, CAN FD, LSFTCAN, SWCAN, LIN, Ethernet, AE";
		}
		// Where the masks are members of the object, the pointer does not lead into the structure,
		// and its distance from the start would mean nothing.
		if (!table.masksInTheObject) {
			EXPECT_EQ(offsetOf(settings->getTerminationEnables()), table.terminationMask.value_or(-1));
		}
	}
}

// A structure the device sent shorter than the class's hands out no block that reaches past its end.
TEST(SettingsLayoutTest, ShortStructureHandsOutOnlyWholeBlocks) {
	ArvexKIRO3Settings settings(nullptr);
	// DWCAN_01 lies at 36 and DWCAN_08 at 58 in this class. The structure ends one byte before
	// DWCAN_08's CAN block does, so that block is withheld, while DWCAN_01's CAN block and its CAN
	// FD block at 48 are whole.
	settings.settingsAsRead.assign(58 + CANNetworkSettings::Size - 1, 0);
	EXPECT_NE(settings.getCANSettingsFor(NetID::DWCAN_01), nullptr);
	EXPECT_EQ(settings.getCANSettingsFor(NetID::DWCAN_08), nullptr);
	EXPECT_NE(settings.getCANFDSettingsFor(NetID::DWCAN_01), nullptr);
	// The mask covers bytes 16 to 23. With 23 bytes its last one is missing, so the accessor must
	// return null and not a pointer to a mask that is cut off.
	settings.settingsAsRead.assign(16 + 7, 0);
	EXPECT_EQ(settings.getTerminationEnables(), nullptr);
}

} // namespace
} // namespace velnor
