/*
 * Pins the chip table and bootloader pipeline of each model to short texts. Two Describe overloads
 * turn a table or pipeline into such a text, and the parameterized test compares the texts for a
 * freshly made device with its row in Tables. A second test checks the entries of all those
 * tables, and of two more, against one catalogue of chips. The last tests call BootloaderPipelines
 * directly, because there the result depends on a hardware variant or on reported versions that a
 * freshly made model does not have.
 */
#include "test/velnor/device/tree/modeltesting.h"
#include "velnor/device/tree/bootloaderpipelines.h"
#include "velnor/device/tree/chiptables.h"
#include "velnor/device/tree/models.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velnor::testing {
namespace {

using namespace std::chrono_literals;

// A chip table in a compact form that keeps the expectations short: "id (inAppVersions, index); ...".
std::string Describe(const std::vector<ChipInfo>& chips) {
	// An empty table gives an empty text, which is what the rows of models without chips hold. The
	// order of the entries is kept, so a table that is merely rearranged fails the comparison.
	std::ostringstream out;
	for (size_t i = 0; i < chips.size(); i++)
		out << (i ? "; " : "") << int(chips[i].id) << " (" << (chips[i].inAppVersions ? "true" : "false") << ", "
		    << chips[i].versionIndex << ")";
	return out.str();
}

// A pipeline in a compact form: "EB, F(84, 1), EA(84), R", the
// flags of a flash phase only when one is false.
std::string Describe(const BootloaderPipeline& pipeline) {
	std::ostringstream out;
	const auto flag = [](bool value) { return value ? "T" : "F"; };
	for (size_t i = 0; i < pipeline.phases.size(); i++) {
		const BootloaderPhase& phase = *pipeline.phases[i];
		out << (i ? ", " : "");
		// The type decides which class a phase is cast to, so getType and the class of the phase
		// have to agree. There is no default: a type not listed here would leave just its
		// separator in the text.
		switch (phase.getType()) {
			case BootloaderPhase::Type::Flash: {
				const auto& flash = static_cast<const FlashPhase&>(phase);
				out << "F(" << int(flash.chip) << ", " << int(flash.communication);
				// One false flag brings out all three, so their positions stay clear: F(43, 1, F,
				// F, T) has only the third set, while F(39, 1) stands for three true flags.
				if (!flash.firstFlag || !flash.secondFlag || !flash.thirdFlag)
					out << ", " << flag(flash.firstFlag) << ", " << flag(flash.secondFlag) << ", "
					    << flag(flash.thirdFlag);
				out << ")";
				break;
			}
			case BootloaderPhase::Type::Finalize: {
				const auto& finalize = static_cast<const FinalizePhase&>(phase);
				out << "FN(" << int(finalize.chip) << ", " << int(finalize.communication) << ")";
				break;
			}
			case BootloaderPhase::Type::Reconnect:
				out << "R";
				break;
			case BootloaderPhase::Type::EnterBootloader:
				out << "EB";
				break;
			case BootloaderPhase::Type::Wait:
				// The number is the duration's plain tick count, without a unit, so changing the
				// unit of WaitPhase changes the text.
				out << "W(" << static_cast<const WaitPhase&>(phase).duration.count() << ")";
				break;
			case BootloaderPhase::Type::EnterApplication:
				out << "EA(" << int(static_cast<const EnterApplicationPhase&>(phase).chip) << ")";
				break;
		}
	}
	// Settings, when there are any, must include key Zero as a bool: at and std::get throw
	// otherwise, and the test fails with the exception.
	if (!pipeline.settings.empty())
		out << " | key 0 = " << (std::get<bool>(pipeline.settings.at(BootloaderSetting::Zero)) ? "true" : "false");
	return out.str();
}

struct ModelTables {
	const char* name;
	ModelFactory make;
	const char* chips;
	const char* pipeline;
};

// GoogleTest finds this by the type of its argument and prints the model's name for a failing row,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const ModelTables& row, std::ostream* out) {
	*out << row.name;
}

// Every model, with the chip table and pipeline it has as made (hardware
// variant not yet known, no versions read, not over raw Ethernet).
const ModelTables Tables[] = {
    {"ArvexKIRO", Make<ArvexKIRO>, "", ""},
    {"ArvexKIRO2", Make<ArvexKIRO2>, "39 (true, 0); 43 (true, 1); 41 (true, 2)",
     "EB, F(39, 1), F(43, 1, F, F, T), EA(39), R"},
    {"ArvexKIRO3", Make<ArvexKIRO3>, "82 (true, 0); 91 (true, 1); 109 (true, 2); 111 (true, 3)",
     "F(82, 5, T, F, T), F(91, 5, F, T, T), F(109, 5, F, F, F), F(111, 5, F, F, T), FN(82, 5), FN(91, 5), "
     "FN(109, 5), FN(111, 5), EA(82), R | key 0 = true"},
    {"ArvexKIRO3FlexRay", Make<ArvexKIRO3FlexRay>,
     "82 (true, 0); 91 (true, 1); 109 (true, 2); 115 (true, 3); 118 (true, 4)",
     "F(82, 5, T, F, T), F(91, 5, F, T, T), F(109, 5, F, F, F), F(118, 5, F, F, T), F(115, 5, F, F, T), "
     "FN(82, 5), FN(91, 5), FN(109, 5), FN(118, 5), FN(115, 5), EA(82), R | key 0 = true"},
    {"ArvexKIRO3T1SLIN", Make<ArvexKIRO3T1SLIN>, "82 (true, 0); 91 (true, 1); 109 (true, 2); 129 (true, 3)",
     "F(82, 5, T, F, T), F(91, 5, F, T, T), F(109, 5, F, F, F), F(129, 5, F, F, T), FN(82, 5), FN(91, 5), "
     "FN(109, 5), FN(129, 5), EA(82), R | key 0 = true"},
    {"ArvexVASK2", Make<ArvexVASK2>, "82 (true, 0); 91 (true, 1); 109 (true, 2)",
     "F(82, 5, T, F, T), F(91, 5, F, T, T), F(109, 5, F, F, F), FN(82, 5), FN(91, 5), FN(109, 5), EA(82), R | "
     "key 0 = true"},
    {"ArvexHalden", Make<ArvexHalden>, "121 (true, 0); 126 (true, 1)",
     "F(121, 5, T, F, F), F(126, 5, F, F, F), FN(121, 5), FN(126, 5), EA(121), R | key 0 = true"},
    {"ArvexPIM", Make<ArvexPIM>, "", ""},
    {"ArvexORRIN", Make<ArvexORRIN>, "", ""},
    {"TeskOBD2PRO", Make<TeskOBD2PRO>, "", ""},
    {"TeskOBD2SIM", Make<TeskOBD2SIM>, "", ""},
    {"EtherPELL", Make<EtherPELL>, "", ""},
    {"ZelkA2B", Make<ZelkA2B>, "93 (true, 0); 116 (false, 0)", "EB, F(93, 0), EA(93), W(3000)"},
    {"ZelkLirr", Make<ZelkLirr>, "114 (true, 0)", "EB, F(114, 0), EA(114), W(3000), R"},
    {"ZelkLirr2", Make<ZelkLirr2>, "114 (true, 0)", "EB, F(114, 0), EA(114), W(3000), R"},
    {"ZelkLirr3", Make<ZelkLirr3>, "125 (true, 0)", "EB, F(125, 0), EA(125), W(5000), R"},
    {"ZelkSelkT1S", Make<ZelkSelkT1S>, "130 (true, 1)", "EB, F(130, 0), EA(130), W(3000), R"},
    {"ZelkQuarn", Make<ZelkQuarn>, "92 (true, 0)", "EB, F(92, 1), EA(92), R"},
    {"ZelkQuarnXL", Make<ZelkQuarnXL>, "100 (true, 0); 92 (true, 0)", "EB, F(92, 1), EA(92), R"},
    {"ZelkMirra", Make<ZelkMirra>, "45 (true, 0); 112 (false, 0)", "EB, F(45, 0), EA(45), R, W(3000)"},
    {"ZelkMirra2", Make<ZelkMirra2>, "102 (true, 0); 123 (true, 1)", "EB, F(102, 0), EA(102), R, F(123, 3)"},
    {"ZelkDorvo", Make<ZelkDorvo>, "", ""},
    {"ZelkTolvan", Make<ZelkTolvan>,
     "89 (true, 1); 117 (false, 1); 88 (true, 2); 108 (false, 2); 110 (false, 2); 97 (true, 3); 122 (true, 3); "
     "127 (true, 3); 124 (true, 3); 132 (true, 3)",
     "F(88, 0), EA(88), W(3000), R"},
    {"ZelkTolvan2", Make<ZelkTolvan2>,
     "131 (true, 1); 88 (true, 2); 108 (false, 2); 110 (false, 2); 97 (true, 3); 122 (true, 3); 127 (true, 3); "
     "124 (true, 3); 132 (true, 3)",
     ""},
    {"ZelkKallo", Make<ZelkKallo>, "84 (true, 1)", "EB, F(84, 1), EA(84), R"},
    {"ZelkSelk2", Make<ZelkSelk2>, "71 (true, 0); 104 (false, 0)", "EB, F(71, 0), EA(71), W(3000), R"},
    {"ZelkSelk2ZL", Make<ZelkSelk2ZL>, "107 (true, 0)", "EB, F(107, 1), EA(107), W(3000), R"},
    {"ZelkSelk3", Make<ZelkSelk3>, "113 (true, 0)", "EB, F(113, 1), EA(113), W(3000), R"},
    {"ZelkTessel", Make<ZelkTessel>, "135 (true, 0)", "EB, F(135, 1), EA(135), R, W(3000)"},
    {"ZelkSelkDuo", Make<ZelkSelkDuo>, "", ""},
    {"ZelkVinn", Make<ZelkVinn>, "", ""},
    {"ZelkRessa2", Make<ZelkRessa2>, "", ""},
    {"ZelkSelkmax", Make<ZelkSelkmax>, "", ""},
    {"Brisko3", Make<Brisko3>, "", ""},
    {"Brisko4_1", Make<Brisko4_1>, "62 (true, 0)", "EB, F(62, 1), EA(62), W(3000), R"},
    {"Brisko4_2", Make<Brisko4_2>, "63 (true, 0)", "EB, F(63, 1), EA(63), W(3000), R"},
    {"Brisko4_2EL", Make<Brisko4_2EL>, "67 (true, 0); 30 (true, 0)", "EB, F(30, 1), EA(30), W(3000), R"},
    {"Brisko4_4", Make<Brisko4_4>, "30 (true, 0); 31 (true, 1); 64 (true, 2)",
     "EB, F(30, 1), F(31, 1), F(64, 2), EA(30), W(3000), R"},
    {"Brisko4Industrial", Make<Brisko4Industrial>, "85 (true, 0)", "EB, F(85, 1), EA(85), W(3000), R"},
    {"Lumex", Make<Lumex>, "52 (false, 0); 58 (false, 0)",
     "EB, F(58, 1, F, T, T), F(52, 1, F, T, T), EA(52), W(3000), R"},
};

class ModelTablesTest : public ::testing::TestWithParam<ModelTables> {};

TEST_P(ModelTablesTest, ChipTableAndPipeline) {
	const auto& row = GetParam();
	const auto device = row.make(StubDriverFactory(false));
	EXPECT_EQ(Describe(device->getChipInfo()), row.chips);
	EXPECT_EQ(Describe(device->getBootloader()), row.pipeline);
	// The same table object every time; a new pipeline every time.
	EXPECT_EQ(&device->getChipInfo(), &device->getChipInfo());
	// phases holds pointers, so the search below compares identity: no phase object of the first
	// pipeline may turn up in the second, even though both describe the same steps.
	const auto first = device->getBootloader();
	const auto second = device->getBootloader();
	for (const auto& phase : first.phases)
		EXPECT_EQ(std::count(second.phases.begin(), second.phases.end(), phase), 0);
	// A copy, by contrast, holds the same pointers, so it shares its phase objects with the
	// original.
	const BootloaderPipeline copy = first;
	EXPECT_EQ(copy.phases, first.phases);
}

// The model's name becomes the end of the test's name, where GoogleTest accepts only letters,
// digits and underscores; a row's name must keep to these and be unique.
INSTANTIATE_TEST_SUITE_P(EveryModel, ModelTablesTest, ::testing::ValuesIn(Tables),
                         [](const auto& info) { return std::string(info.param.name); });

// The catalogue of chips: every table that lists a chip gives it the catalogue's name, image and kind, and
// every chip of the catalogue is in some table.
TEST(ChipTables, EveryChipHasTheCataloguesNameImageAndKind) {
	// value states the number that id must have, so a renumbered enumerator is caught. A null
	// image means that the loop over the tables does not compare it.
	struct Fixed {
		unsigned value;
		ChipID id;
		const char* name;
		const char* image;
		ChipImageKind kind;
	};
	// Ids are unique here but images are not: 30 and 67 share bsko44_mchip_ufx, and 92 and 100
	// share quarn_mchip_ufx, so an image cannot be used to look up a chip.
	const Fixed catalogue[] = {
	    {30, ChipID::Brisko4_4_MCHIP, "MCHIP", "bsko44_mchip_ufx", ChipImageKind::Ufx},
	    {31, ChipID::Brisko4_4_SCHIP, "SCHIP", "bsko44_schip_ufx", ChipImageKind::Ufx},
	    {39, ChipID::ArvexKIRO2_MCHIP, "MCHIP", "kiro2_mchip_ufx", ChipImageKind::Ufx},
	    {41, ChipID::ArvexKIRO2_Core, "Core", "kiro2_core", ChipImageKind::Ufx},
	    {43, ChipID::ArvexKIRO2_ZCHIP, "ZCHIP", "kiro2_zchip_ufx", ChipImageKind::Ufx},
	    {45, ChipID::ZelkMirra_ZCHIP, "ZCHIP", "ZelkMirra_SG2_SW_bin", ChipImageKind::SoftwareBin},
	    {52, ChipID::Lumex_MCHIP, "MCHIP", "lumex_mchip_ufx", ChipImageKind::Ufx},
	    {58, ChipID::Lumex_ExtFlash, "Ext. Flash", "lumex_ext_flash_ufx", ChipImageKind::Ufx},
	    {62, ChipID::Brisko4_1_MCHIP, "MCHIP", "bsko41_mchip_ufx", ChipImageKind::Ufx},
	    {63, ChipID::Brisko4_2_MCHIP, "MCHIP", "bsko42_mchip_ufx", ChipImageKind::Ufx},
	    {64, ChipID::Brisko4_4_Core, "Core", "bsko44_core_ufx", ChipImageKind::Ufx},
	    {67, ChipID::Brisko4_2EL_MCHIP, "MCHIP", "bsko44_mchip_ufx", ChipImageKind::Ufx},
	    {71, ChipID::ZelkSelk2_ZCHIP, "ZCHIP", "ZelkSelk2_SW_bin", ChipImageKind::SoftwareBin},
	    {82, ChipID::ArvexKIRO3_ZCHIP, "ZCHIP", "kiro3_zchip_ufx", ChipImageKind::Ufx},
	    {84, ChipID::ZelkKallo_MCHIP, "MCHIP", "kallo_mchip_ufx", ChipImageKind::Ufx},
	    {85, ChipID::Brisko4Industrial_MCHIP, "MCHIP", "bsko4_ind_mchip_ufx", ChipImageKind::Ufx},
	    {88, ChipID::ZelkTolvan_USB_ZCHIP, "USB ZCHIP", "ZelkTolvan_USBz_SW_bin", ChipImageKind::SoftwareBin},
	    {89, ChipID::ZelkTolvan_ZCHIP, "ZCHIP", "ZelkTolvan_SW_bin", ChipImageKind::SoftwareBin},
	    {91, ChipID::ArvexKIRO3_SCHIP, "SCHIP", "kiro3_schip_ufx", ChipImageKind::Ufx},
	    {92, ChipID::ZelkQuarn_MCHIP, "MCHIP", "quarn_mchip_ufx", ChipImageKind::Ufx},
	    {93, ChipID::ZelkA2B_ZCHIP, "ZCHIP", "ZelkA2B_SW_bin", ChipImageKind::SoftwareBin},
	    {97, ChipID::SFP_MV2112, "SFP-MV2112", "sfp_mv2112_a2_mchip_ufx", ChipImageKind::Ufx},
	    {100, ChipID::ZelkQuarnXL_MCHIP, "MCHIP", "quarn_mchip_ufx", ChipImageKind::Ufx},
	    {102, ChipID::ZelkMirra2_ZCHIP, "ZCHIP", "ZelkMirra2_SW_bin_p1", ChipImageKind::SoftwareBin},
	    {104, ChipID::ZelkSelk2_Z7010_ZCHIP, "ZCHIP", "ZelkSelk2_Z7010_SW_bin", ChipImageKind::SoftwareBin},
	    {105, ChipID::ArvexKIRO2_Core_SG4, "Core", "kiro2_core_sg4", ChipImageKind::Ufx},
	    {107, ChipID::ZelkSelk2ZL_MCHIP, "MCHIP", "zelkselk2_zl_mchip_ufx", ChipImageKind::Ufx},
	    {108, ChipID::ZelkTolvan_USB_Z7010_ZCHIP, "USB ZCHIP", "ZelkTolvan_USBz_Z7010_SW_bin",
	     ChipImageKind::SoftwareBin},
	    {109, ChipID::ArvexKIRO3_LinuxFlash, "Linux Flash", "kiro3_lnx_flash_ufx", ChipImageKind::Ufx},
	    {110, ChipID::ZelkTolvan_USB_Z7007S_ZCHIP, "USB ZCHIP", "ZelkTolvan_USBz_Z7007s_SW_bin",
	     ChipImageKind::SoftwareBin},
	    {111, ChipID::JEX_01_Z, "JEX-01-Z", "jex_01_8dw_zchip_ufx", ChipImageKind::Ufx},
	    {112, ChipID::ZelkMirra_FFG_ZCHIP, "ZCHIP", "ZelkMirra_SG2_FFG_SW_bin", ChipImageKind::SoftwareBin},
	    {113, ChipID::ZelkSelk3_MCHIP, "MCHIP", "zelkselk3_mchip_ufx", ChipImageKind::Ufx},
	    {114, ChipID::ZelkLirr_ZCHIP, "ZCHIP", "ZelkLirr_SW_bin", ChipImageKind::SoftwareBin},
	    {115, ChipID::JEX_02_Z, "JEX-02-Z", "jex_02_fr_zchip_ufx", ChipImageKind::Ufx},
	    {116, ChipID::ZelkA2B_REVB_ZCHIP, "ZCHIP", "ZelkA2B_REVB_SW_bin", ChipImageKind::SoftwareBin},
	    {117, ChipID::ZelkTolvan_FFG_ZCHIP, "ZCHIP", "ZelkTolvan_FFG_SW_bin", ChipImageKind::SoftwareBin},
	    {118, ChipID::JEX_02_F, "JEX-02-F", "jex_02_fr_fchip_ufx", ChipImageKind::Ufx},
	    {121, ChipID::ArvexHalden_ZCHIP, "ZCHIP", "arvex_halden_zchip_ufx", ChipImageKind::Ufx},
	    {122, ChipID::SFP_MV2221M, "SFP-MV2221M", "sfp_mv2221m_b2_mchip_ufx", ChipImageKind::Ufx},
	    {123, ChipID::ZelkMirra2_MCHIP, "MCHIP", "mirra2_sysmon_ufx", ChipImageKind::Ufx},
	    {124, ChipID::SFP_MV3244, "SFP-MV3244", "sfp_module_88q3244_ufx", ChipImageKind::Ufx},
	    {125, ChipID::ZelkLirr3_ZCHIP, "ZCHIP", "ZelkLirr3_SW_bin", ChipImageKind::SoftwareBin},
	    {126, ChipID::ArvexHalden_LinuxFlash, "Linux Flash", "arvex_halden_lnx_flash_ufx", ChipImageKind::Ufx},
	    {127, ChipID::SFP_MC8670, "SFP-MC8670", "sfp_module_lan8670_ufx", ChipImageKind::Ufx},
	    {129, ChipID::JEX_04_Z, "JEX-04-Z", "jex_04_t1s_lin_zchip_ufx", ChipImageKind::Ufx},
	    {130, ChipID::ZelkSelkT1S_ZCHIP, "ZCHIP", "ZelkSelkT1S_SW_bin", ChipImageKind::SoftwareBin},
	    // Its image depends on the table (below).
	    {131, ChipID::ZelkTolvan2_ZCHIP, "ZCHIP", nullptr, ChipImageKind::SoftwareBin},
	    {132, ChipID::SFP_EN11100, "SFP-EN11100", "sfp_module_ent11100_ufx", ChipImageKind::Ufx},
	    {135, ChipID::ZelkTessel_MCHIP, "MCHIP", "zelktessel_mchip_ufx", ChipImageKind::Ufx},
	};
	// The map points into catalogue, which outlives it. emplace keeps the first of two entries
	// with one id, and such a duplicate would make the sizes differ at the end.
	std::map<ChipID, const Fixed*> byId;
	for (const auto& fixed : catalogue) {
		EXPECT_EQ(unsigned(fixed.id), fixed.value) << fixed.image;
		byId.emplace(fixed.id, &fixed);
	}
	std::vector<const std::vector<ChipInfo>*> tables;
	// The device made here is gone at the end of the statement while the pointer to its table is
	// kept, so getChipInfo has to return a table that does not die with the device.
	for (const auto& row : Tables)
		tables.push_back(&row.make(StubDriverFactory(false))->getChipInfo());
	// No row of Tables lists chip 105, which ArvexKIRO2SG4 has in place of 41; without this table
	// the count at the end would fall short.
	tables.push_back(&ChipTables::ArvexKIRO2SG4());
	tables.push_back(&ChipTables::ZelkTolvan2T1S());
	std::set<ChipID> listed;
	size_t withParts = 0;
	for (const auto* table : tables) {
		for (const ChipInfo& chip : *table) {
			SCOPED_TRACE(int(chip.id));
			listed.insert(chip.id);
			// An image in several parts is expected for chip 102 alone, where the first part
			// repeats imageName.
			if (!chip.imageParts.empty()) {
				withParts++;
				EXPECT_EQ(chip.id, ChipID::ZelkMirra2_ZCHIP);
				EXPECT_STREQ(chip.imageParts.front(), chip.imageName);
				EXPECT_EQ(chip.imageParts.size(), 2u);
			}
			const auto fixed = byId.find(chip.id);
			// Has to be an assertion that ends the test, since the lines below read through fixed,
			// which is end() for an unknown chip.
			ASSERT_NE(fixed, byId.end()) << "not in the catalogue";
			EXPECT_STREQ(chip.name, fixed->second->name);
			// Skips chip 131, whose image differs between tables and is compared for two of them
			// further down.
			if (fixed->second->image) {
				EXPECT_STREQ(chip.imageName, fixed->second->image);
			}
			EXPECT_EQ(chip.imageKind, fixed->second->kind);
		}
	}
	// Each listed chip has been found in the catalogue by now, so equal sizes mean that each entry
	// of the catalogue is in some table too.
	EXPECT_EQ(listed.size(), std::size(catalogue));
	// Counts table entries and not distinct chips, so chip 102 may appear in just one of the
	// tables searched.
	EXPECT_EQ(withParts, 1u);
	// Turned into strings, because comparing the char pointers would compare addresses and not
	// text.
	EXPECT_EQ(std::vector<std::string>(ChipTables::ZelkMirra2()[0].imageParts.begin(),
	                                   ChipTables::ZelkMirra2()[0].imageParts.end()),
	          (std::vector<std::string>{"ZelkMirra2_SW_bin_p1", "ZelkMirra2_SW_bin_p2"}));
	EXPECT_STREQ(ChipTables::ZelkTolvan2LIN()[0].imageName, "ZelkTolvan2_T1S_LIN_SW_bin");
	EXPECT_STREQ(ChipTables::ZelkTolvan2T1S()[0].imageName, "ZelkTolvan2_T1S_CAN_SW_bin");
	EXPECT_EQ(Describe(ChipTables::ArvexKIRO2SG4()), "39 (true, 0); 43 (true, 1); 105 (true, 2)");
}

TEST(BootloaderPipelines, KIRO2CoreFollowsTheHardwareVariant) {
	// Variant 0 flashes Core chip 41, variant 1 flashes 105 and variant 2 neither. The Core phase
	// goes between 39 and 43, though the table lists it last, and the text for variant 2 is the
	// one that Tables expects of a model whose variant is not yet known.
	EXPECT_EQ(Describe(BootloaderPipelines::ArvexKIRO2(0)),
	          "EB, F(39, 1), F(41, 2, F, F, T), F(43, 1, F, F, T), EA(39), R");
	EXPECT_EQ(Describe(BootloaderPipelines::ArvexKIRO2(1)),
	          "EB, F(39, 1), F(105, 2, F, F, T), F(43, 1, F, F, T), EA(39), R");
	EXPECT_EQ(Describe(BootloaderPipelines::ArvexKIRO2(2)), "EB, F(39, 1), F(43, 1, F, F, T), EA(39), R");
}

TEST(BootloaderPipelines, TolvanChoosesByItsReportedVersions) {
	// The last two numbers are the major and minor version. The reports sit on both sides of the
	// limits: 16.0 and 16.1 for the ZCHIP, 13.9 and 14.0 for the USB ZCHIP.
	const VersionReport zchip160{ChipID::ZelkTolvan_ZCHIP, "ZCHIP", 16, 0};
	const VersionReport zchip161{ChipID::ZelkTolvan_ZCHIP, "ZCHIP", 16, 1};
	const VersionReport zchip170{ChipID::ZelkTolvan_ZCHIP, "ZCHIP", 17, 0};
	const VersionReport usb200{ChipID::ZelkTolvan_USB_ZCHIP, "USB ZCHIP", 20, 0};
	const VersionReport usb139{ChipID::ZelkTolvan_USB_ZCHIP, "USB ZCHIP", 13, 9};
	const VersionReport usb140{ChipID::ZelkTolvan_USB_ZCHIP, "USB ZCHIP", 14, 0};
	const VersionReport sfp{ChipID::SFP_MV2112, "SFP-MV2112", 1, 0};
	struct Case {
		std::string name;
		std::vector<VersionReport> reports;
		bool ethernet;
		std::string pipeline;
	};
	// The pipelines for old or unknown versions: they flash a single chip, 88 or, when ethernet is
	// true, 89, and leave the other reported chips alone.
	const std::string legacyUSB = "F(88, 0), EA(88), W(3000), R";
	const std::string legacyEthernet = "F(89, 0), EA(89), W(3000), R";
	// The ZCHIP's version decides when it is reported: 16.0 keeps the old pipeline despite USB
	// ZCHIP 20.0, and 17.0 brings the new one despite 13.9. Without a ZCHIP the USB ZCHIP decides.
	// The new pipeline flashes the chips in the order of the reports, the first with all flags
	// true and the rest with the first flag false, then enters the application of 89 if it was
	// reported, else of 88.
	const std::vector<Case> cases = {
	    {"NoReports", {}, false, legacyUSB},
	    {"NoReportsOverEthernet", {}, true, legacyEthernet},
	    {"ZCHIP16.0BeatsANewUSBZCHIP", {zchip160, usb200}, false, legacyUSB},
	    {"ZCHIP16.1",
	     {zchip161, usb200, sfp},
	     false,
	     "F(89, 4), F(88, 4, F, T, T), F(97, 4, F, T, T), EA(89), W(3000), R"},
	    {"ZCHIP17.0", {usb139, zchip170}, true, "F(88, 4), F(89, 4, F, T, T), EA(89), W(3000), R"},
	    {"USBZCHIP13.9", {usb139, sfp}, false, legacyUSB},
	    {"USBZCHIP14.0", {sfp, usb140}, false, "F(97, 4), F(88, 4, F, T, T), EA(88), W(3000), R"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(Describe(BootloaderPipelines::ZelkTolvan(c.reports, c.ethernet)), c.pipeline);
	}
	// Here the versions set no limit: USB ZCHIP 13.9 and ZCHIP 16.0, both too old for the new
	// pipeline above, still get it. With neither of them reported, as when an SFP stands alone,
	// the pipeline is empty.
	EXPECT_EQ(Describe(BootloaderPipelines::ZelkTolvan2({sfp})), "");
	EXPECT_EQ(Describe(BootloaderPipelines::ZelkTolvan2({usb139, sfp})),
	          "F(88, 4), F(97, 4, F, T, T), EA(88), W(3000), R");
	EXPECT_EQ(Describe(BootloaderPipelines::ZelkTolvan2({usb139, zchip160})),
	          "F(88, 4), F(89, 4, F, T, T), EA(89), W(3000), R");
}

} // namespace
} // namespace velnor::testing
