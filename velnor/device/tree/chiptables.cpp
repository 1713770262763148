/*
 * Builds the table of programmable chips for each model. A catalogue holds what belongs to a chip
 * itself, its name and image, while short rows say how a model uses it, above all where its
 * version is found. Each public function joins its rows with the catalogue on the first call,
 * keeps the result in a local static and returns a reference to it. Later calls return that same
 * table, which stays valid until the program's statics are destroyed.
 */
#include "velnor/device/tree/chiptables.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>

namespace velnor::ChipTables {

namespace {

using enum ChipID;
constexpr auto Ufx = ChipImageKind::Ufx;
constexpr auto SoftwareBin = ChipImageKind::SoftwareBin;

// What a chip is called and which image it takes, the same in every table
// that lists it (ZelkTolvan2's main chip excepted, which names its image).
struct CatalogueEntry {
	ChipID id;
	const char* name;
	const char* imageName;
	ChipImageKind imageKind;
};

// Searched from the top by id, with the first match used, so each id should appear once. Different
// ids may share an image: Brisko4_2EL_MCHIP and Brisko4_4_MCHIP both take bsko44_mchip_ufx.
constexpr CatalogueEntry catalogue[] = {
    {Brisko4_4_MCHIP, "MCHIP", "bsko44_mchip_ufx", Ufx},
    {Brisko4_4_SCHIP, "SCHIP", "bsko44_schip_ufx", Ufx},
    {ArvexKIRO2_MCHIP, "MCHIP", "kiro2_mchip_ufx", Ufx},
    {ArvexKIRO2_Core, "Core", "kiro2_core", Ufx},
    {ArvexKIRO2_ZCHIP, "ZCHIP", "kiro2_zchip_ufx", Ufx},
    {ZelkMirra_ZCHIP, "ZCHIP", "ZelkMirra_SG2_SW_bin", SoftwareBin},
    {Lumex_MCHIP, "MCHIP", "lumex_mchip_ufx", Ufx},
    {Lumex_ExtFlash, "Ext. Flash", "lumex_ext_flash_ufx", Ufx},
    {Brisko4_1_MCHIP, "MCHIP", "bsko41_mchip_ufx", Ufx},
    {Brisko4_2_MCHIP, "MCHIP", "bsko42_mchip_ufx", Ufx},
    {Brisko4_4_Core, "Core", "bsko44_core_ufx", Ufx},
    {Brisko4_2EL_MCHIP, "MCHIP", "bsko44_mchip_ufx", Ufx},
    {ZelkSelk2_ZCHIP, "ZCHIP", "ZelkSelk2_SW_bin", SoftwareBin},
    {ArvexKIRO3_ZCHIP, "ZCHIP", "kiro3_zchip_ufx", Ufx},
    {ZelkKallo_MCHIP, "MCHIP", "kallo_mchip_ufx", Ufx},
    {Brisko4Industrial_MCHIP, "MCHIP", "bsko4_ind_mchip_ufx", Ufx},
    {ZelkTolvan_USB_ZCHIP, "USB ZCHIP", "ZelkTolvan_USBz_SW_bin", SoftwareBin},
    {ZelkTolvan_ZCHIP, "ZCHIP", "ZelkTolvan_SW_bin", SoftwareBin},
    {ArvexKIRO3_SCHIP, "SCHIP", "kiro3_schip_ufx", Ufx},
    {ZelkQuarn_MCHIP, "MCHIP", "quarn_mchip_ufx", Ufx},
    {ZelkA2B_ZCHIP, "ZCHIP", "ZelkA2B_SW_bin", SoftwareBin},
    {SFP_MV2112, "SFP-MV2112", "sfp_mv2112_a2_mchip_ufx", Ufx},
    {ZelkQuarnXL_MCHIP, "MCHIP", "quarn_mchip_ufx", Ufx},
    {ZelkMirra2_ZCHIP, "ZCHIP", "ZelkMirra2_SW_bin_p1", SoftwareBin},
    {ZelkSelk2_Z7010_ZCHIP, "ZCHIP", "ZelkSelk2_Z7010_SW_bin", SoftwareBin},
    {ArvexKIRO2_Core_SG4, "Core", "kiro2_core_sg4", Ufx},
    {ZelkSelk2ZL_MCHIP, "MCHIP", "zelkselk2_zl_mchip_ufx", Ufx},
    {ZelkTolvan_USB_Z7010_ZCHIP, "USB ZCHIP", "ZelkTolvan_USBz_Z7010_SW_bin", SoftwareBin},
    {ArvexKIRO3_LinuxFlash, "Linux Flash", "kiro3_lnx_flash_ufx", Ufx},
    {ZelkTolvan_USB_Z7007S_ZCHIP, "USB ZCHIP", "ZelkTolvan_USBz_Z7007s_SW_bin", SoftwareBin},
    {JEX_01_Z, "JEX-01-Z", "jex_01_8dw_zchip_ufx", Ufx},
    {ZelkMirra_FFG_ZCHIP, "ZCHIP", "ZelkMirra_SG2_FFG_SW_bin", SoftwareBin},
    {ZelkSelk3_MCHIP, "MCHIP", "zelkselk3_mchip_ufx", Ufx},
    {ZelkLirr_ZCHIP, "ZCHIP", "ZelkLirr_SW_bin", SoftwareBin},
    {JEX_02_Z, "JEX-02-Z", "jex_02_fr_zchip_ufx", Ufx},
    {ZelkA2B_REVB_ZCHIP, "ZCHIP", "ZelkA2B_REVB_SW_bin", SoftwareBin},
    {ZelkTolvan_FFG_ZCHIP, "ZCHIP", "ZelkTolvan_FFG_SW_bin", SoftwareBin},
    {JEX_02_F, "JEX-02-F", "jex_02_fr_fchip_ufx", Ufx},
    {ArvexHalden_ZCHIP, "ZCHIP", "arvex_halden_zchip_ufx", Ufx},
    {SFP_MV2221M, "SFP-MV2221M", "sfp_mv2221m_b2_mchip_ufx", Ufx},
    {ZelkMirra2_MCHIP, "MCHIP", "mirra2_sysmon_ufx", Ufx},
    {SFP_MV3244, "SFP-MV3244", "sfp_module_88q3244_ufx", Ufx},
    {ZelkLirr3_ZCHIP, "ZCHIP", "ZelkLirr3_SW_bin", SoftwareBin},
    {ArvexHalden_LinuxFlash, "Linux Flash", "arvex_halden_lnx_flash_ufx", Ufx},
    {SFP_MC8670, "SFP-MC8670", "sfp_module_lan8670_ufx", Ufx},
    {JEX_04_Z, "JEX-04-Z", "jex_04_t1s_lin_zchip_ufx", Ufx},
    {ZelkSelkT1S_ZCHIP, "ZCHIP", "ZelkSelkT1S_SW_bin", SoftwareBin},
    {ZelkTolvan2_ZCHIP, "ZCHIP", "ZelkTolvan2_T1S_LIN_SW_bin", SoftwareBin},
    {SFP_EN11100, "SFP-EN11100", "sfp_module_ent11100_ufx", Ufx},
    {ZelkTessel_MCHIP, "MCHIP", "zelktessel_mchip_ufx", Ufx},
};

// One entry of a model's table: the chip, whether its version is read from
// the application versions, and where.
struct Row {
	ChipID id;
	bool inAppVersions;
	// An index into the application versions, not a position in the table; several rows may name
	// the same slot.
	uint64_t versionIndex;
	const char* imageName = nullptr; // the catalogue's when not given
};

// Joins a row with its catalogue entry: id, flag and version index come from the row, name and
// image kind from the catalogue. The image name is the row's when it gives one, otherwise the
// catalogue's.
ChipInfo chip(const Row& row) {
	// The entry found is used directly, so every id in a row must have a catalogue line; add that
	// line before using a new chip in a table.
	const auto* entry = std::find_if(std::begin(catalogue), std::end(catalogue),
	                                 [&](const CatalogueEntry& e) { return e.id == row.id; });
	ChipInfo info{row.id,           row.inAppVersions, entry->name, row.imageName ? row.imageName : entry->imageName,
	              row.versionIndex, entry->imageKind};
	// The one image in parts.
	if (row.id == ZelkMirra2_ZCHIP)
		info.imageParts = {"ZelkMirra2_SW_bin_p1", "ZelkMirra2_SW_bin_p2"};
	return info;
}

// A template so that initializer lists, spans and plain arrays of rows all work. Rows go to the
// end in their own order, leaving earlier entries in place.
template <typename Rows>
void append(std::vector<ChipInfo>& table, const Rows& rows) {
	for (const Row& row : rows)
		table.push_back(chip(row));
}

// ZelkTolvan's chips after its main ones, which ZelkTolvan2 carries too.
constexpr Row usbAndModules[] = {
    {ZelkTolvan_USB_ZCHIP, true, 2},
    {ZelkTolvan_USB_Z7010_ZCHIP, false, 2},
    {ZelkTolvan_USB_Z7007S_ZCHIP, false, 2},
    {SFP_MV2112, true, 3},
    {SFP_MV2221M, true, 3},
    {SFP_MC8670, true, 3},
    {SFP_MV3244, true, 3},
    {SFP_EN11100, true, 3},
};

// The second group defaults to an empty span, which adds nothing. ZelkTolvan passes two rows and
// the eight shared ones, so its table has ten entries.
std::vector<ChipInfo> build(std::initializer_list<Row> rows, std::span<const Row> then = {}) {
	std::vector<ChipInfo> table;
	append(table, rows);
	append(table, then);
	return table;
}

// The chips every ArvexKIRO3-based model carries, ahead of its extension's.
constexpr Row kiro3Chips[] = {
    {ArvexKIRO3_ZCHIP, true, 0},
    {ArvexKIRO3_SCHIP, true, 1},
    {ArvexKIRO3_LinuxFlash, true, 2},
};

// The shared chips take version slots 0 to 2, so an extension's rows begin at 3.
std::vector<ChipInfo> kiro3With(std::initializer_list<Row> extension) {
	std::vector<ChipInfo> table;
	append(table, kiro3Chips);
	append(table, extension);
	return table;
}

} // namespace

const std::vector<ChipInfo>& ZelkMirra2() {
	static const std::vector<ChipInfo> chips = build({{ZelkMirra2_ZCHIP, true, 0}, {ZelkMirra2_MCHIP, true, 1}});
	return chips;
}

const std::vector<ChipInfo>& ArvexHalden() {
	static const std::vector<ChipInfo> chips = build({{ArvexHalden_ZCHIP, true, 0}, {ArvexHalden_LinuxFlash, true, 1}});
	return chips;
}

// Lists the ZCHIP before the core, while the update pipeline flashes the core first: table order
// does not set flash order.
const std::vector<ChipInfo>& ArvexKIRO2() {
	static const std::vector<ChipInfo> chips =
	    build({{ArvexKIRO2_MCHIP, true, 0}, {ArvexKIRO2_ZCHIP, true, 1}, {ArvexKIRO2_Core, true, 2}});
	return chips;
}

// Differs from the plain KIRO2 table only in its core chip, which reads the same version slot, 2.
const std::vector<ChipInfo>& ArvexKIRO2SG4() {
	static const std::vector<ChipInfo> chips =
	    build({{ArvexKIRO2_MCHIP, true, 0}, {ArvexKIRO2_ZCHIP, true, 1}, {ArvexKIRO2_Core_SG4, true, 2}});
	return chips;
}

const std::vector<ChipInfo>& ArvexKIRO3() {
	static const std::vector<ChipInfo> chips = kiro3With({{JEX_01_Z, true, 3}});
	return chips;
}

// The extension adds two chips at slots 3 and 4, giving five entries. The update pipeline flashes
// them the other way round, JEX_02_F before JEX_02_Z.
const std::vector<ChipInfo>& ArvexKIRO3FlexRay() {
	static const std::vector<ChipInfo> chips = kiro3With({{JEX_02_Z, true, 3}, {JEX_02_F, true, 4}});
	return chips;
}

const std::vector<ChipInfo>& ArvexKIRO3T1SLIN() {
	static const std::vector<ChipInfo> chips = kiro3With({{JEX_04_Z, true, 3}});
	return chips;
}

// An empty extension leaves just the three shared chips.
const std::vector<ChipInfo>& ArvexVASK2() {
	static const std::vector<ChipInfo> chips = kiro3With({});
	return chips;
}

// The REVB image is an alternative: it points at slot 0 too, but its flag is false, so that
// version counts for the first entry alone.
const std::vector<ChipInfo>& ZelkA2B() {
	static const std::vector<ChipInfo> chips = build({{ZelkA2B_ZCHIP, true, 0}, {ZelkA2B_REVB_ZCHIP, false, 0}});
	return chips;
}

const std::vector<ChipInfo>& ZelkLirr() {
	static const std::vector<ChipInfo> chips = build({{ZelkLirr_ZCHIP, true, 0}});
	return chips;
}

const std::vector<ChipInfo>& ZelkLirr3() {
	static const std::vector<ChipInfo> chips = build({{ZelkLirr3_ZCHIP, true, 0}});
	return chips;
}

// The only entry, yet its version is in slot 1, so the index cannot be worked out from the
// position.
const std::vector<ChipInfo>& ZelkSelkT1S() {
	static const std::vector<ChipInfo> chips = build({{ZelkSelkT1S_ZCHIP, true, 1}});
	return chips;
}

const std::vector<ChipInfo>& ZelkQuarn() {
	static const std::vector<ChipInfo> chips = build({{ZelkQuarn_MCHIP, true, 0}});
	return chips;
}

// Both ids read slot 0 and take the same image. The second is the one the XL's update pipeline
// flashes.
const std::vector<ChipInfo>& ZelkQuarnXL() {
	static const std::vector<ChipInfo> chips = build({{ZelkQuarnXL_MCHIP, true, 0}, {ZelkQuarn_MCHIP, true, 0}});
	return chips;
}

const std::vector<ChipInfo>& ZelkMirra() {
	static const std::vector<ChipInfo> chips = build({{ZelkMirra_ZCHIP, true, 0}, {ZelkMirra_FFG_ZCHIP, false, 0}});
	return chips;
}

// Slot 1 serves the ZCHIP and its FFG alternative, slot 2 the three USB images. The five SFP
// modules all read slot 3, each with its flag set, so the slot's number does not tell which module
// is fitted.
const std::vector<ChipInfo>& ZelkTolvan() {
	static const std::vector<ChipInfo> chips =
	    build({{ZelkTolvan_ZCHIP, true, 1}, {ZelkTolvan_FFG_ZCHIP, false, 1}}, usbAndModules);
	return chips;
}

const std::vector<ChipInfo>& ZelkKallo() {
	static const std::vector<ChipInfo> chips = build({{ZelkKallo_MCHIP, true, 1}});
	return chips;
}

// The Z7010 image shares slot 0 with the main one and is marked as an alternative.
const std::vector<ChipInfo>& ZelkSelk2() {
	static const std::vector<ChipInfo> chips = build({{ZelkSelk2_ZCHIP, true, 0}, {ZelkSelk2_Z7010_ZCHIP, false, 0}});
	return chips;
}

const std::vector<ChipInfo>& ZelkSelk2ZL() {
	static const std::vector<ChipInfo> chips = build({{ZelkSelk2ZL_MCHIP, true, 0}});
	return chips;
}

const std::vector<ChipInfo>& ZelkSelk3() {
	static const std::vector<ChipInfo> chips = build({{ZelkSelk3_MCHIP, true, 0}});
	return chips;
}

const std::vector<ChipInfo>& ZelkTessel() {
	static const std::vector<ChipInfo> chips = build({{ZelkTessel_MCHIP, true, 0}});
	return chips;
}

const std::vector<ChipInfo>& Brisko4_1() {
	static const std::vector<ChipInfo> chips = build({{Brisko4_1_MCHIP, true, 0}});
	return chips;
}

const std::vector<ChipInfo>& Brisko4_2() {
	static const std::vector<ChipInfo> chips = build({{Brisko4_2_MCHIP, true, 0}});
	return chips;
}

// Two ids for one version slot, both flagged. Brisko4_4_MCHIP has to be listed because this
// model's update pipeline flashes that id.
const std::vector<ChipInfo>& Brisko4_2EL() {
	static const std::vector<ChipInfo> chips = build({{Brisko4_2EL_MCHIP, true, 0}, {Brisko4_4_MCHIP, true, 0}});
	return chips;
}

const std::vector<ChipInfo>& Brisko4_4() {
	static const std::vector<ChipInfo> chips =
	    build({{Brisko4_4_MCHIP, true, 0}, {Brisko4_4_SCHIP, true, 1}, {Brisko4_4_Core, true, 2}});
	return chips;
}

const std::vector<ChipInfo>& Brisko4Industrial() {
	static const std::vector<ChipInfo> chips = build({{Brisko4Industrial_MCHIP, true, 0}});
	return chips;
}

// Both flags are false, so neither chip's version is taken from the application versions, and
// index 0 is a mere filler.
const std::vector<ChipInfo>& Lumex() {
	static const std::vector<ChipInfo> chips = build({{Lumex_MCHIP, false, 0}, {Lumex_ExtFlash, false, 0}});
	return chips;
}

// Names its image in the row although the catalogue holds the same name, which keeps the choice
// visible beside the T1S table. One main chip and the eight shared rows make nine entries.
const std::vector<ChipInfo>& ZelkTolvan2LIN() {
	static const std::vector<ChipInfo> linChips =
	    build({{ZelkTolvan2_ZCHIP, true, 1, "ZelkTolvan2_T1S_LIN_SW_bin"}}, usbAndModules);
	return linChips;
}

// The same chip id and version slot as in the LIN table, but the row's CAN image replaces the
// catalogue's LIN image. Each variant has its own static, so neither table affects the other.
const std::vector<ChipInfo>& ZelkTolvan2T1S() {
	static const std::vector<ChipInfo> t1sChips =
	    build({{ZelkTolvan2_ZCHIP, true, 1, "ZelkTolvan2_T1S_CAN_SW_bin"}}, usbAndModules);
	return t1sChips;
}

} // namespace velnor::ChipTables
