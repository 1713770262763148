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

template <class S>
SettingsClass Class(const char* name, std::vector<Field> own = {}) {
	return {name, [] { return std::make_unique<S>(nullptr); }, std::move(own)};
}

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
	if (layout.terminationMask)
		fields.push_back({"termination mask", *layout.terminationMask, *layout.terminationMask + 8u});
	if (layout.t1s) {
		const auto& t1s = *layout.t1s;
		for (size_t k = 0; k < t1s.networks.size(); k++) {
			const size_t port = t1s.firstBlock + k * t1s.spacing;
			fields.push_back({std::string("T1S ") + Network::GetDisplayNameOfNetID(t1s.networks[k]), port,
			                  port + t1s.blockBytes});
			if (t1s.multiIDTable) {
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
		std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.begin < b.begin; });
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

// Every accessor of a class gives the blocks of its table once a whole structure is read, and none before.
TEST(SettingsLayoutTest, AccessorsFindEveryBlockOfTheirTable) {
	for (const auto& entry : EveryClass()) {
		SCOPED_TRACE(entry.name);
		auto settings = entry.make();
		const SettingsLayout& layout = settings->layout();
		const auto offsetOf = [&](const void* block) -> long {
			return block ? static_cast<const uint8_t*>(block) - settings->settingsAsRead.data() : -1;
		};
		for (const auto& block : layout.can)
			EXPECT_EQ(settings->getCANSettingsFor(block.netid), nullptr);
		EXPECT_EQ(settings->getTerminationEnables(), nullptr);

		settings->settingsAsRead.assign(settings->structSize, 0);
		for (const auto& block : layout.can) {
			EXPECT_EQ(offsetOf(settings->getCANSettingsFor(block.netid)), block.offset);
			const bool fd = layout.canFDAfterCAN && Network::GetTypeOfNetID(block.netid) == Network::Type::CAN;
			EXPECT_EQ(offsetOf(settings->getCANFDSettingsFor(block.netid)), fd ? block.offset + 12 : -1);
		}
		for (const auto& block : layout.lin)
			EXPECT_EQ(offsetOf(settings->getLINSettingsFor(block.netid)), block.offset);
		for (const auto& block : layout.swcan)
			EXPECT_EQ(offsetOf(settings->getSWCANSettingsFor(block.netid)), block.offset);
		for (const auto& block : layout.ethernet)
			EXPECT_EQ(offsetOf(settings->getEthernetSettingsFor(block.netid)), block.offset);
		if (layout.terminationMask) {
			EXPECT_EQ(offsetOf(settings->getTerminationEnables()), *layout.terminationMask);
		}
	}
}

TEST(SettingsLayoutTest, ChosenOffsetsOfTheTables) {
	struct Case {
		const char* what;
		std::unique_ptr<IDeviceSettings> settings;
		std::function<const void*(const IDeviceSettings&)> block;
		long offset;
	};
	const auto can = [](NetID netid) {
		return [netid](const IDeviceSettings& s) -> const void* { return s.getCANSettingsFor(netid); };
	};
	const auto canfd = [](NetID netid) {
		return [netid](const IDeviceSettings& s) -> const void* { return s.getCANFDSettingsFor(netid); };
	};
	const auto lsftcan = [](NetID netid) {
		return [netid](const IDeviceSettings& s) -> const void* { return s.getLSFTCANSettingsFor(netid); };
	};
	std::vector<Case> cases;
	cases.push_back({"KIRO3 DW CAN 08", std::make_unique<ArvexKIRO3Settings>(nullptr), can(NetID::DWCAN_08), 58});
	cases.push_back({"VASK2 DW CAN 08", std::make_unique<ArvexVASK2Settings>(nullptr), can(NetID::DWCAN_08), 190});
	cases.push_back({"Halden DW CAN 08", std::make_unique<ArvexHaldenSettings>(nullptr), can(NetID::DWCAN_08), 178});
	cases.push_back({"KIRO CAN FD", std::make_unique<ArvexKIROSettings>(nullptr), canfd(NetID::DWCAN_01), -1});
	cases.push_back({"KIRO LSFT CAN 01", std::make_unique<ArvexKIROSettings>(nullptr), can(NetID::LSFTCAN_01), 62});
	cases.push_back({"KIRO LSFTCAN of DW CAN 01", std::make_unique<ArvexKIROSettings>(nullptr),
	                 lsftcan(NetID::DWCAN_01), 0});
	cases.push_back({"KIRO2 LSFT CAN 02", std::make_unique<ArvexKIRO2Settings>(nullptr), can(NetID::LSFTCAN_02), 222});
	cases.push_back({"KIRO2 CAN FD of LSFT CAN 02", std::make_unique<ArvexKIRO2Settings>(nullptr),
	                 canfd(NetID::LSFTCAN_02), -1});
	cases.push_back({"Lumex CAN of LSFT CAN 01", std::make_unique<LumexSettings>(nullptr), can(NetID::LSFTCAN_01), 30});
	cases.push_back({"Lumex LSFTCAN", std::make_unique<LumexSettings>(nullptr), lsftcan(NetID::LSFTCAN_01), 30});
	cases.push_back({"Lumex CAN of SW CAN 01", std::make_unique<LumexSettings>(nullptr), can(NetID::SWCAN_01), -1});
	cases.push_back({"Lirr3 Ethernet AE 01", std::make_unique<ZelkLirr3Settings>(nullptr),
	                 [](const IDeviceSettings& s) -> const void* { return s.getEthernetSettingsFor(NetID::AE_01); },
	                 368});
	cases.push_back({"Lirr3 AE 01", std::make_unique<ZelkLirr3Settings>(nullptr),
	                 [](const IDeviceSettings& s) -> const void* { return s.getAESettingsFor(NetID::AE_01); }, 384});
	cases.push_back({"Lirr3 AE 02", std::make_unique<ZelkLirr3Settings>(nullptr),
	                 [](const IDeviceSettings& s) -> const void* { return s.getAESettingsFor(NetID::AE_02); }, -1});
	cases.push_back({"Kallo DW CAN 05", std::make_unique<ZelkKalloSettings>(nullptr), can(NetID::DWCAN_05), -1});
	cases.push_back({"KIRO2 mask", std::make_unique<ArvexKIRO2Settings>(nullptr),
	                 [](const IDeviceSettings& s) -> const void* { return s.getTerminationEnables(); }, 864});
	for (auto& c : cases) {
		SCOPED_TRACE(c.what);
		c.settings->settingsAsRead.assign(c.settings->structSize, 0);
		const void* block = c.block(*c.settings);
		EXPECT_EQ(block ? static_cast<const uint8_t*>(block) - c.settings->settingsAsRead.data() : -1, c.offset);
	}
}

// A structure the device sent shorter than the class's hands out no block that reaches past its end.
TEST(SettingsLayoutTest, ShortStructureHandsOutOnlyWholeBlocks) {
	ArvexKIRO3Settings settings(nullptr);
	settings.settingsAsRead.assign(58 + CANNetworkSettings::Size - 1, 0);
	EXPECT_NE(settings.getCANSettingsFor(NetID::DWCAN_01), nullptr);
	EXPECT_EQ(settings.getCANSettingsFor(NetID::DWCAN_08), nullptr);
	EXPECT_NE(settings.getCANFDSettingsFor(NetID::DWCAN_01), nullptr);
	settings.settingsAsRead.assign(16 + 7, 0);
	EXPECT_EQ(settings.getTerminationEnables(), nullptr);
}

} // namespace
} // namespace velnor
