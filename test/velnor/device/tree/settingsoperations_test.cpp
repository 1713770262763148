// The settings operations on structures set directly, without a device: what
// each reads from the structure as read and writes into the working copy.

#include "test/velnor/communication/communicationfixture.h"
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
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace velnor::testing {
namespace {

using NetID = Network::NetID;
using Type = APIEvent::Type;
using Mode = EthPhyLinkMode;
using Events = std::vector<ReportedEvent>;

ReportedEvent Error(Type type) {
	return {type, APIEvent::Severity::Error};
}

ReportedEvent Warning(Type type) {
	return {type, APIEvent::Severity::Warning};
}

// A settings object of class S holding `structure` as read and as its working copy.
template <class S>
class Loaded {
public:
	// Puts the object in the state after a successful read without any device: both copies equal
	// and the loaded flag set. Passing an empty vector still sets the flag, so it gives an object
	// whose structure holds no bytes, not one marked as unloaded.
	explicit Loaded(std::vector<uint8_t> structure = std::vector<uint8_t>(S::StructSize, 0))
	    : object(std::make_unique<S>(nullptr)) {
		object->report = reports.reporter();
		object->settingsAsRead = structure;
		// The copy into settingsAsRead has to come first, as the parameter is moved from here.
		object->settings = std::move(structure);
		object->settingsLoaded = true;
	}
	S* operator->() { return object.get(); }
	S& operator*() { return *object; }
	// at() throws on an offset past the end, so a mistaken offset fails the test instead of
	// touching other memory.
	uint8_t& asRead(size_t at) { return object->settingsAsRead.at(at); }
	uint8_t& working(size_t at) { return object->settings.at(at); }
	// Copies the working copy to the structure as read, as an apply and its re-read would.
	void applied() { object->settingsAsRead = object->settings; }
	// Taking the events also empties the recorder, so a check covers only the calls made since the
	// one before it.
	Events events() { return reports.taken(); }

private:
	// Declared before the object so that it is destroyed after it, since the object holds a
	// reporter taken from here.
	Reports reports;
	std::unique_ptr<S> object;
};

TEST(SettingsBitrateTest, ClassicRatesTakeTheirCodeAndFastOnesGoToTheDataPhase) {
	Loaded<ArvexKIRO3Settings> s;
	// DWCAN_01's CAN block lies at 36, and its byte 2 (38) holds the rate code, where 10 stands
	// for 1000000. Setting a classic rate also clears bytes 1 and 10 of the block (37 and 46),
	// which are filled here so that the clearing shows.
	s.working(37) = 0x55;
	s.working(46) = 0x66;
	EXPECT_TRUE(s->setBaudrateFor(NetID::DWCAN_01, 1000000));
	EXPECT_EQ(s.working(38), 10);
	EXPECT_EQ(s.working(37), 0);
	EXPECT_EQ(s.working(46), 0);
	// Read from the structure as read: the old rate until applied.
	EXPECT_EQ(s->getBaudrateFor(NetID::DWCAN_01), 20000);
	s.applied();
	EXPECT_EQ(s->getBaudrateFor(NetID::DWCAN_01), 1000000);

	// The plain setter refuses 2000000 and leaves code 10 in place. The CAN FD setter takes the
	// same rate and writes code 12 to byte 1 of the CAN FD block, which follows the CAN block at
	// 48.
	EXPECT_FALSE(s->setBaudrateFor(NetID::DWCAN_01, 2000000));
	EXPECT_EQ(s.events(), Events{Error(Type::CANFDSettingsNotAvailable)});
	EXPECT_EQ(s.working(38), 10);
	EXPECT_TRUE(s->setFDBaudrateFor(NetID::DWCAN_01, 2000000));
	EXPECT_EQ(s.working(36 + 12 + 1), 12);
	s.applied();
	EXPECT_EQ(s->getFDBaudrateFor(NetID::DWCAN_01), 2000000);
	EXPECT_TRUE(s.events().empty());
}

TEST(SettingsBitrateTest, RefusalsNameTheirCause) {
	Loaded<ArvexKIRO3Settings> s;
	struct Case {
		const char* what;
		std::function<bool()> operation;
		Type event;
	};
	// Byte 82 is the rate code of DWCAN_02, whose block lies at 80; 18 is a code with no rate
	// behind it.
	s.asRead(80 + 2) = 18;
	const Case cases[] = {
	    {"rate without a code", [&] { return s->setBaudrateFor(NetID::DWCAN_01, 125001); }, Type::BaudrateNotFound},
	    {"LIN rate not in the list", [&] { return s->setBaudrateFor(NetID::LIN_01, 10000); }, Type::BaudrateNotFound},
	    {"code without a rate", [&] { return s->getBaudrateFor(NetID::DWCAN_02) >= 0; }, Type::BaudrateNotFound},
	    {"no LSFT CAN block", [&] { return s->getBaudrateFor(NetID::LSFTCAN_01) >= 0; },
	     Type::LSFTCANSettingsNotAvailable},
	    {"no SW CAN block", [&] { return s->getBaudrateFor(NetID::SWCAN_01) >= 0; }, Type::SWCANSettingsNotAvailable},
	    {"no LIN block", [&] { return s->setBaudrateFor(NetID::LIN_16, 19200); }, Type::LINSettingsNotAvailable},
	    {"not a CAN network for CAN FD", [&] { return s->setFDBaudrateFor(NetID::LIN_01, 2000000); },
	     Type::NetworkTypeNotFound},
	    {"Ethernet has no bit rate", [&] { return s->getBaudrateFor(NetID::ETHERNET_01) >= 0; },
	     Type::NetworkTypeNotFound},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_FALSE(c.operation());
		EXPECT_EQ(s.events(), Events{Error(c.event)});
	}
	// LIN keeps the rate itself, low byte first, and no code: 10417 is 0x28B1, so LIN_01's block
	// at 212 starts with 0xB1 and then 0x28. The rate must still be one from a list, which is why
	// 10000 is refused above.
	EXPECT_TRUE(s->setBaudrateFor(NetID::LIN_01, 10417));
	EXPECT_EQ(s.working(212), 0xB1);
	EXPECT_EQ(s.working(213), 0x28);
}

TEST(SettingsBitrateTest, SingleWireCANClearsItsOwnByte) {
	Loaded<ZelkMirraSettings> s;
	// SWCAN_01's block lies at 390 and, like a CAN block, has its rate code in byte 2 (392). What
	// gets cleared differs: byte 12 (402) becomes 0 and byte 10 (400) keeps its value, whereas a
	// CAN block has byte 10 cleared.
	s.working(390 + 12) = 0x77;
	s.working(390 + 10) = 0x77;
	EXPECT_TRUE(s->setBaudrateFor(NetID::SWCAN_01, 33000));
	EXPECT_EQ(s.working(392), 1);
	EXPECT_EQ(s.working(402), 0);
	EXPECT_EQ(s.working(400), 0x77);
}

// Operations name the same cause differently: on an object that is not loaded, the bit rate getter
// reports SettingsNotAvailable, while the CAN FD setter and the termination query report
// SettingsReadError.
TEST(SettingsBitrateTest, StateChecksComeInEachOperationsOrder) {
	Loaded<NullSettings> s(std::vector<uint8_t>{});
	s->settingsLoaded = false;
	EXPECT_EQ(s->getBaudrateFor(NetID::DWCAN_01), -1);
	EXPECT_EQ(s.events(), Events{Error(Type::SettingsNotAvailable)});
	EXPECT_FALSE(s->setFDBaudrateFor(NetID::DWCAN_01, 2000000));
	EXPECT_EQ(s.events(), Events{Error(Type::SettingsReadError)});
	EXPECT_FALSE(s->isTerminationEnabledFor(NetID::DWCAN_01));
	EXPECT_EQ(s.events(), Events{Error(Type::SettingsReadError)});

	Loaded<ArvexKIRO3Settings> readOnly;
	// Read-only stops the writing side only: the setter fails and the writable mask is withheld,
	// but the bit rate can still be read. Its code is 0 in the zeroed structure, which stands for
	// 20000.
	readOnly->readOnly = true;
	EXPECT_FALSE(readOnly->setBaudrateFor(NetID::DWCAN_01, 500000));
	EXPECT_EQ(readOnly.events(), Events{Error(Type::SettingsReadOnly)});
	EXPECT_EQ(readOnly->getMutableTerminationEnables(), nullptr);
	EXPECT_EQ(readOnly->getBaudrateFor(NetID::DWCAN_01), 20000);
}

// A structure shorter than the class's refuses a block that would reach past its end.
TEST(SettingsBitrateTest, ShortStructureRefusesTheCutBlock) {
	// 63 bytes leave DWCAN_08's block, which begins at 58, only 5 bytes. The write is refused,
	// although the rate code at 60 would still fit, because the block must be whole. The last
	// check shows that setting a rate does not lengthen the structure.
	Loaded<ArvexKIRO3Settings> s(std::vector<uint8_t>(58 + 5, 0));
	EXPECT_FALSE(s->setBaudrateFor(NetID::DWCAN_08, 500000));
	EXPECT_EQ(s.events(), Events{Error(Type::CANSettingsNotAvailable)});
	EXPECT_TRUE(s->setBaudrateFor(NetID::DWCAN_01, 500000));
	EXPECT_EQ(s->settings.size(), 63u);
}

TEST(SettingsTerminationTest, GroupMembersExcludeEachOther) {
	Loaded<ArvexKIRO3Settings> s;
	// The mask starts at 16, so bit 8 is bit 0 of byte 17. DWCAN_03 shares a group with DWCAN_01
	// and blocks it, while DWCAN_08 is in the other group and gets its own bit 1. The partner is
	// looked up in the working copy, so a termination not yet applied already counts.
	s.working(17) = 0x01; // bit 8: DW CAN 03
	EXPECT_FALSE(s->setTerminationFor(NetID::DWCAN_01, true));
	EXPECT_EQ(s.events(), Events{Error(Type::MutuallyExclusiveTerminationEnabled)});
	EXPECT_TRUE(s->setTerminationFor(NetID::DWCAN_08, true));
	EXPECT_EQ(s.working(16), 0x02);
	// Clearing is always allowed, also while a partner is terminated.
	s.working(16) |= 0x01;
	EXPECT_TRUE(s->setTerminationFor(NetID::DWCAN_01, false));
	EXPECT_EQ(s.working(16), 0x02);
	EXPECT_TRUE(s.events().empty());

	// A network in no group: a plain refusal.
	EXPECT_FALSE(s->setTerminationFor(NetID::DWCAN_09, true));
	EXPECT_FALSE(s->isTerminationSupportedFor(NetID::DWCAN_09));
	EXPECT_TRUE(s.events().empty());
}

TEST(SettingsTerminationTest, GroupsOfEachModel) {
	Loaded<ZelkTolvanSettings> tolvan;
	EXPECT_TRUE(tolvan->setTerminationFor(NetID::DWCAN_08, true));
	EXPECT_FALSE(tolvan->setTerminationFor(NetID::DWCAN_05, true));
	EXPECT_TRUE(tolvan->setTerminationFor(NetID::DWCAN_01, true));
	EXPECT_EQ(tolvan.events(), Events{Error(Type::MutuallyExclusiveTerminationEnabled)});

	// Its mask lies at 1294, not a multiple of 8.
	Loaded<ZelkTolvan2Settings> tolvan2;
	// Each of these networks is a group of its own in this class, so all four can be terminated
	// together. Their bits spread over two bytes: 0x01 + 0x20 is 0x21 and, in the next byte, 0x01
	// + 0x40 is 0x41.
	for (auto netid : {NetID::DWCAN_01, NetID::DWCAN_02, NetID::DWCAN_03, NetID::DWCAN_04})
		EXPECT_TRUE(tolvan2->setTerminationFor(netid, true));
	EXPECT_EQ(tolvan2.working(1294), 0x21); // bits 0 and 5
	EXPECT_EQ(tolvan2.working(1295), 0x41); // bits 8 and 14
	tolvan2.applied();
	EXPECT_EQ(tolvan2->isTerminationEnabledFor(NetID::DWCAN_04), true);
	EXPECT_TRUE(tolvan2.events().empty());

	Loaded<ArvexKIROSettings> kiro;
	EXPECT_FALSE(kiro->isTerminationSupportedFor(NetID::DWCAN_01));
	EXPECT_FALSE(kiro->setTerminationFor(NetID::DWCAN_01, true));
	EXPECT_FALSE(kiro->isTerminationEnabledFor(NetID::DWCAN_01));
	EXPECT_EQ(kiro.events(), (Events{Error(Type::TerminationNotSupportedDevice),
	                                 Error(Type::TerminationNotSupportedDevice)}));

	Loaded<ArvexKIRO2Settings> kiro2;
	// The mask starts at 864, so byte 868 holds bits 32 to 39 and 0x01 there is bit 32, DWCAN_06.
	// Only the structure as read is changed, which shows that the query reads from it.
	kiro2.asRead(868) = 0x01;
	EXPECT_EQ(kiro2->isTerminationEnabledFor(NetID::DWCAN_06), true);
	EXPECT_EQ(kiro2->isTerminationEnabledFor(NetID::DWCAN_02), false);
	EXPECT_FALSE(kiro2->isTerminationEnabledFor(NetID::LIN_01));
	EXPECT_EQ(kiro2.events(), Events{Error(Type::TerminationNotSupportedNetwork)});
}

using Groups = std::vector<std::vector<NetID>>;

// The bit of a group member in the termination mask.
unsigned TerminationBit(NetID netid) {
	using enum NetID;
	// One assignment of bits holds for the classes tested here; what differs between them is the
	// groups and the place of the mask. at() throws for a network without a bit, such as DWCAN_09.
	static const std::map<NetID, unsigned> bits = {{DWCAN_01, 0},  {DWCAN_08, 1},  {DWCAN_02, 5},  {DWCAN_03, 8},
	                                               {DWCAN_04, 14}, {DWCAN_05, 15}, {DWCAN_06, 32}, {DWCAN_07, 33}};
	return bits.at(netid);
}

// Masks may lie at any byte offset of the structure.
uint64_t MaskValue(const uint64_t* mask) {
	// Copied with memcpy because a mask at 1294 or 54 is not aligned for a uint64_t, and reading
	// through the pointer directly would be undefined behaviour.
	uint64_t value;
	std::memcpy(&value, mask, sizeof value);
	return value;
}

void SetMask(uint64_t* mask, uint64_t value) {
	std::memcpy(mask, &value, sizeof value);
}

// Checks a class against its expected groups: the groups themselves, then each member's bit, then
// each ordered pair within a group, which makes twelve pairs for a group of four. The mask is
// reached through the object's pointer and not through an offset, so this also serves Lumex, whose
// masks are members of the object.
template <class S>
void ExpectTerminationGroups(const Groups& groups) {
	const auto netidsOf = [](const std::vector<std::vector<Network>>& networks) {
		Groups netids;
		for (const auto& group : networks) {
			netids.emplace_back();
			for (const auto& network : group)
				netids.back().push_back(network.getNetID());
		}
		return netids;
	};
	// The groups are the class's own, read or not.
	Loaded<S> unread(std::vector<uint8_t>{});
	EXPECT_EQ(netidsOf(unread->getTerminationGroups()), groups);
	if (groups.empty()) {
		Loaded<S> s;
		EXPECT_FALSE(s->isTerminationSupportedFor(NetID::DWCAN_01));
		EXPECT_EQ(s->getTerminationEnables(), nullptr);
		return;
	}
	for (const auto& group : groups) {
		for (const NetID member : group) {
			SCOPED_TRACE(Network::GetDisplayNameOfNetID(member));
			// A new object for each member, since a bit left by an earlier member of the group
			// would exclude this one.
			Loaded<S> fresh;
			// An ASSERT, because the mask is read through this pointer next. It leaves this
			// function only, so the caller still goes on to the next class.
			ASSERT_NE(fresh->getMutableTerminationEnables(), nullptr);
			EXPECT_TRUE(fresh->setTerminationFor(member, true));
			// The whole mask is compared, so a stray bit elsewhere fails too. The 1 must be 64
			// bits wide: DWCAN_06 and DWCAN_07 use bits 32 and 33, out of reach for a shift of a
			// 32-bit int.
			EXPECT_EQ(MaskValue(fresh->getMutableTerminationEnables()), uint64_t(1) << TerminationBit(member));
			// Its own bit excludes nothing, also in a group of one.
			EXPECT_TRUE(fresh->canTerminationBeEnabledFor(member));
			EXPECT_TRUE(fresh.events().empty());
			for (const NetID partner : group) {
				if (partner == member)
					continue;
				Loaded<S> taken;
				ASSERT_NE(taken->getMutableTerminationEnables(), nullptr);
				SetMask(taken->getMutableTerminationEnables(), uint64_t(1) << TerminationBit(partner));
				EXPECT_FALSE(taken->canTerminationBeEnabledFor(member)) << Network::GetDisplayNameOfNetID(partner);
				EXPECT_EQ(taken.events(), Events{Error(Type::MutuallyExclusiveTerminationEnabled)});
			}
		}
	}
}

struct TerminationRow {
	const char* name;
	std::function<void()> check;
};

// Binds S into a plain function so that rows of different classes fit one array. Leaving the
// groups out declares a class without termination, which must then offer no mask.
template <class S>
TerminationRow Termination(const char* name, Groups groups = {}) {
	return {name, [groups] { ExpectTerminationGroups<S>(groups); }};
}

// The groups of every class, each member on its own bit, and members of one group excluding each other.
TEST(SettingsTerminationTest, GroupsAndBitsOfEveryClass) {
	using enum NetID;
	// Six classes share these groups, though their masks lie at different offsets: 864 in
	// ArvexKIRO2, 396 in ZelkDorvo and 16 in the others.
	const Groups kiroGroups = {{DWCAN_01, DWCAN_03, DWCAN_05, DWCAN_07}, {DWCAN_08, DWCAN_02, DWCAN_04, DWCAN_06}};
	const Groups twoSingles = {{DWCAN_01}, {DWCAN_02}};
	const TerminationRow rows[] = {
	    Termination<ArvexKIRO2Settings>("ArvexKIRO2", kiroGroups),
	    Termination<ArvexKIRO3Settings>("ArvexKIRO3", kiroGroups),
	    Termination<ArvexKIRO3FlexRaySettings>("ArvexKIRO3FlexRay", kiroGroups),
	    Termination<ArvexKIRO3T1SLINSettings>("ArvexKIRO3T1SLIN", kiroGroups),
	    Termination<ArvexVASK2Settings>("ArvexVASK2", kiroGroups),
	    Termination<ZelkDorvoSettings>("ZelkDorvo", kiroGroups),
	    Termination<ZelkTolvanSettings>("ZelkTolvan", {{DWCAN_01, DWCAN_02, DWCAN_03, DWCAN_04}, {DWCAN_08, DWCAN_05}}),
	    Termination<ZelkTolvan2Settings>("ZelkTolvan2", {{DWCAN_01}, {DWCAN_02}, {DWCAN_03}, {DWCAN_04}}),
	    Termination<Brisko4_2Settings>("Brisko4_2", twoSingles),
	    Termination<Brisko4_2ELSettings>("Brisko4_2EL", twoSingles),
	    Termination<Brisko4_4Settings>("Brisko4_4", {{DWCAN_01, DWCAN_03}, {DWCAN_02, DWCAN_04}}),
	    Termination<Brisko4IndustrialSettings>("Brisko4Industrial", twoSingles),
	    Termination<LumexSettings>("Lumex", {{DWCAN_01}}),
	    Termination<ArvexKIROSettings>("ArvexKIRO"),
	    Termination<ArvexHaldenSettings>("ArvexHalden"),
	    Termination<EtherPELLSettings>("EtherPELL"),
	    Termination<ZelkA2BSettings>("ZelkA2B"),
	    Termination<ZelkLirrSettings>("ZelkLirr"),
	    Termination<ZelkLirr3Settings>("ZelkLirr3"),
	    Termination<ZelkQuarnSettings>("ZelkQuarn"),
	    Termination<ZelkMirraSettings>("ZelkMirra"),
	    Termination<ZelkMirra2Settings>("ZelkMirra2"),
	    Termination<ZelkKalloSettings>("ZelkKallo"),
	    Termination<ZelkVinnSettings>("ZelkVinn"),
	    Termination<ZelkRessa2Settings>("ZelkRessa2"),
	    Termination<ZelkSelk2Settings>("ZelkSelk2"),
	    Termination<ZelkSelk3Settings>("ZelkSelk3"),
	    Termination<ZelkSelkDuoSettings>("ZelkSelkDuo"),
	    Termination<ZelkSelkT1SSettings>("ZelkSelkT1S"),
	    Termination<ZelkSelkmaxSettings>("ZelkSelkmax"),
	    Termination<ZelkTesselSettings>("ZelkTessel"),
	    Termination<Brisko3Settings>("Brisko3"),
	    Termination<Brisko4_1Settings>("Brisko4_1"),
	};
	for (const auto& row : rows) {
		SCOPED_TRACE(row.name);
		row.check();
	}
}

TEST(SettingsLINTest, CommanderResistorModeAndResponseTime) {
	Loaded<ArvexKIRO3Settings> s;
	// Byte 8 of the LIN block (220) does not work like a flag: 1 is off, the setter writes 0 for
	// on, and 2 reads as on. The query stays at false after the setter, because it looks at the
	// structure as read, which still holds the 1.
	s.asRead(212 + 8) = 1;
	EXPECT_EQ(s->isCommanderResistorEnabledFor(NetID::LIN_01), false);
	EXPECT_TRUE(s->setCommanderResistorFor(NetID::LIN_01, true));
	EXPECT_EQ(s.working(220), 0);
	EXPECT_EQ(s->isCommanderResistorEnabledFor(NetID::LIN_01), false);
	s.asRead(220) = 2;
	EXPECT_EQ(s->isCommanderResistorEnabledFor(NetID::LIN_01), true);

	EXPECT_TRUE(s->setLINModeFor(NetID::LIN_02, static_cast<LINMode>(3)));
	EXPECT_TRUE(s->setLINCommanderResponseTimeFor(NetID::LIN_02, 77));
	s.applied();
	EXPECT_EQ(s->getLINModeFor(NetID::LIN_02), static_cast<LINMode>(3));
	EXPECT_EQ(s->getLINCommanderResponseTimeFor(NetID::LIN_02), 77);
	EXPECT_FALSE(s->getLINModeFor(NetID::DWCAN_01));
	EXPECT_FALSE(s->setLINModeFor(NetID::LIN_16, static_cast<LINMode>(1)));
	EXPECT_EQ(s.events(), (Events{Error(Type::NetworkTypeNotFound), Error(Type::LINSettingsNotAvailable)}));
}

TEST(SettingsT1STest, FieldsOfTheirPortsBlocks) {
	// The ports of this class start with AE_03 at 1688 and lie 44 bytes apart. Byte 5 of a block
	// holds flags: bit 0 is PLCA, bit 1 termination and bit 3 the decoding of all. Filling it with
	// 0xFF before clearing one flag shows that the others stay.
	Loaded<ZelkTolvan2Settings> s;
	EXPECT_TRUE(s->setT1SPLCAFor(NetID::AE_03, true));
	EXPECT_EQ(s.working(1693), 0x01);
	s.working(1693) = 0xFF;
	EXPECT_TRUE(s->setT1SBusDecodingAllFor(NetID::AE_03, false));
	EXPECT_EQ(s.working(1693), 0xF7);
	EXPECT_TRUE(s->setT1SLocalIDFor(NetID::AE_04, 9));
	EXPECT_EQ(s.working(1688 + 44 + 3), 9);
	EXPECT_TRUE(s->setT1STerminationFor(NetID::AE_10, true));
	EXPECT_EQ(s.working(1688 + 7 * 44 + 5), 0x02);
	// The multi-IDs sit in bytes 13 to 19 of the block, numbered 0 to 6, so the last is at 1707
	// and index 7 is refused below. AE_01 gets the same error for another reason: it is not a T1S
	// port of this class.
	s.asRead(1688 + 19) = 0x42;
	EXPECT_EQ(s->getT1SMultiIDFor(NetID::AE_03, 6), 0x42);
	EXPECT_TRUE(s.events().empty());

	EXPECT_FALSE(s->getT1SLocalIDFor(NetID::AE_01));
	EXPECT_FALSE(s->getT1SMultiIDFor(NetID::AE_03, 7));
	EXPECT_EQ(s.events(), (Events{Error(Type::ParameterOutOfRange), Error(Type::ParameterOutOfRange)}));
}

// Where a class keeps its ports. The order of networks matters: the position of a network in the
// list is its k, and its block starts at firstBlock + k * spacing.
struct T1SPorts {
	std::vector<NetID> networks;
	size_t firstBlock;
	size_t spacing;
	// Where the seventh multi-ID of port k lies, for the classes that have multi-IDs.
	std::function<size_t(size_t k)> lastMultiID;
};

// Asks a class about AE_01 to AE_10, so both its ports and the networks it must refuse are
// covered. For a port, the complete working copy is compared, which catches a byte written in the
// wrong place as well as one not written.
template <class S>
void ExpectT1SPorts(const T1SPorts& ports) {
	using enum NetID;
	for (const NetID port : {AE_01, AE_02, AE_03, AE_04, AE_05, AE_06, AE_07, AE_08, AE_09, AE_10}) {
		SCOPED_TRACE(Network::GetDisplayNameOfNetID(port));
		const auto found = std::find(ports.networks.begin(), ports.networks.end(), port);
		Loaded<S> s;
		if (found == ports.networks.end()) {
			EXPECT_FALSE(s->setT1SLocalIDFor(port, 0x5A));
			EXPECT_EQ(s.events(), Events{Error(Type::ParameterOutOfRange)});
			continue;
		}
		// For ZelkLirr3, AE_04 has k = 2 and its block at 416 + 2 * 28 = 472. Bytes 3 and 5 of it
		// then hold the local ID and the flags.
		const size_t block = ports.firstBlock + size_t(found - ports.networks.begin()) * ports.spacing;
		std::vector<uint8_t> expected(S::StructSize, 0);
		EXPECT_TRUE(s->setT1SLocalIDFor(port, 0x5A));
		expected[block + 3] = 0x5A;
		EXPECT_TRUE(s->setT1SPLCAFor(port, true));
		expected[block + 5] = 0x01;
		if (ports.lastMultiID) {
			EXPECT_TRUE(s->setT1SMultiIDFor(port, 6, 0x33));
			expected[ports.lastMultiID(size_t(found - ports.networks.begin()))] = 0x33;
		}
		EXPECT_EQ(s->settings, expected);
		EXPECT_TRUE(s.events().empty());
	}
}

// Where each class keeps its 10BASE-T1S ports: block k of the class's k-th network.
TEST(SettingsT1STest, PortsOfEveryClass) {
	using enum NetID;
	const auto inBlock = [](size_t first, size_t spacing) {
		// Captures by value, since the parameters are gone when the returned function is called.
		// For AE_08 of ArvexKIRO3T1SLIN, with k = 7, it gives 684 + 308 + 19 = 1011.
		return [=](size_t k) { return first + k * spacing + 19; };
	};
	ExpectT1SPorts<ZelkSelkT1SSettings>({{AE_01}, 96, 0, inBlock(96, 0)});
	ExpectT1SPorts<ZelkLirrSettings>({{AE_02, AE_03}, 408, 28, nullptr});
	// The multi-IDs of this class lie apart from the port blocks, in steps of 16 from 578. For
	// AE_07, with k = 5, the last one is at 665.
	ExpectT1SPorts<ZelkLirr3Settings>(
	    {{AE_02, AE_03, AE_04, AE_05, AE_06, AE_07}, 416, 28, [](size_t k) { return 578 + 16 * k + 7; }});
	ExpectT1SPorts<ArvexKIRO3T1SLINSettings>(
	    {{AE_01, AE_02, AE_03, AE_04, AE_05, AE_06, AE_07, AE_08}, 684, 44, inBlock(684, 44)});
	ExpectT1SPorts<ZelkTolvan2Settings>(
	    {{AE_03, AE_04, AE_05, AE_06, AE_07, AE_08, AE_09, AE_10}, 1688, 44, inBlock(1688, 44)});
}

TEST(SettingsT1STest, MultiIDsOfTheirClasses) {
	Loaded<ArvexKIRO3T1SLINSettings> kiro;
	// In this class the multi-IDs are inside the port's block: the enable mask in byte 12 and the
	// IDs from byte 13. ID 0 of AE_01 is thus at 684 + 13 = 697, and the mask of AE_08 at 684 + 7
	// * 44 + 12 = 1004.
	EXPECT_TRUE(kiro->setT1SMultiIDFor(NetID::AE_01, 0, 0x21));
	EXPECT_EQ(kiro.working(697), 0x21);
	EXPECT_TRUE(kiro->setT1SMultiIDEnableMaskFor(NetID::AE_08, 0x7F));
	EXPECT_EQ(kiro.working(1004), 0x7F);
	EXPECT_FALSE(kiro->setT1SMultiIDEnableMaskFor(NetID::AE_09, 1));
	EXPECT_EQ(kiro.events(), Events{Error(Type::ParameterOutOfRange)});

	Loaded<ZelkLirr3Settings> lirr3;
	// ZelkLirr3's entries put the mask in byte 0 and the IDs in bytes 1 to 7, so this is 601.
	// AE_07 is the sixth port, hence 5 * 16 below. The alternate local ID stays in the port block,
	// in byte 6.
	lirr3.asRead(578 + 16 + 7) = 0x33; // AE_03's entry, id 6
	EXPECT_EQ(lirr3->getT1SMultiIDFor(NetID::AE_03, 6), 0x33);
	EXPECT_TRUE(lirr3->setT1SMultiIDEnableMaskFor(NetID::AE_07, 0x05));
	EXPECT_EQ(lirr3.working(578 + 5 * 16), 0x05);
	EXPECT_TRUE(lirr3->setT1SLocalIDAlternateFor(NetID::AE_02, 4));
	EXPECT_EQ(lirr3.working(416 + 6), 4);
}

TEST(SettingsT1STest, ClassesWithoutAFieldKeepTheDefaults) {
	Loaded<ZelkLirrSettings> lirr;
	EXPECT_TRUE(lirr->setT1STerminationFor(NetID::AE_02, true));
	EXPECT_EQ(lirr.working(413), 0x02);
	EXPECT_FALSE(lirr->getT1SLocalIDAlternateFor(NetID::AE_02));
	EXPECT_EQ(lirr.events(), Events{Warning(Type::SettingNotAvailable)});

	Loaded<ArvexKIRO3Settings> none;
	// A class with no ports at all differs from an unknown port: it gives a warning where a class
	// with ports gives the ParameterOutOfRange error. The local ID setter reports nothing, so only
	// its false return shows the refusal.
	EXPECT_FALSE(none->getT1SLocalIDFor(NetID::AE_01));
	EXPECT_EQ(none.events(), Events{Warning(Type::SettingNotAvailable)});
	EXPECT_FALSE(none->setT1SLocalIDFor(NetID::AE_01, 1));
	EXPECT_TRUE(none.events().empty());
	EXPECT_FALSE(none->setT1SPLCAFor(NetID::AE_01, true));
	EXPECT_EQ(none.events(), Events{Warning(Type::SettingNotAvailable)});

	// Before anything is read: empty and false, without an event.
	Loaded<ZelkTolvan2Settings> unread(std::vector<uint8_t>{});
	EXPECT_FALSE(unread->getT1SLocalIDFor(NetID::AE_03));
	EXPECT_FALSE(unread->setT1SLocalIDFor(NetID::AE_03, 1));
	EXPECT_TRUE(unread.events().empty());
}

// On a class without the field, every T1S operation keeps its default: the six value setters refuse silently,
// every other setter and every getter reports that the setting is not available.
TEST(SettingsT1STest, DefaultsOfEveryOperation) {
	struct Case {
		const char* name;
		std::function<bool(IDeviceSettings&)> set;
		bool silent;
		std::function<bool(const IDeviceSettings&)> get;
	};
	const NetID port = NetID::AE_02;
	const Case cases[] = {
	    {"PLCA", [&](auto& s) { return s.setT1SPLCAFor(port, true); }, false,
	     [&](const auto& s) { return s.isT1SPLCAEnabledFor(port).has_value(); }},
	    {"local id", [&](auto& s) { return s.setT1SLocalIDFor(port, 1); }, true,
	     [&](const auto& s) { return s.getT1SLocalIDFor(port).has_value(); }},
	    {"max nodes", [&](auto& s) { return s.setT1SMaxNodesFor(port, 1); }, true,
	     [&](const auto& s) { return s.getT1SMaxNodesFor(port).has_value(); }},
	    {"tx opp timer", [&](auto& s) { return s.setT1STxOppTimerFor(port, 1); }, true,
	     [&](const auto& s) { return s.getT1STxOppTimerFor(port).has_value(); }},
	    {"max burst", [&](auto& s) { return s.setT1SMaxBurstFor(port, 1); }, true,
	     [&](const auto& s) { return s.getT1SMaxBurstFor(port).has_value(); }},
	    {"burst timer", [&](auto& s) { return s.setT1SBurstTimerFor(port, 1); }, true,
	     [&](const auto& s) { return s.getT1SBurstTimerFor(port).has_value(); }},
	    {"local id alternate", [&](auto& s) { return s.setT1SLocalIDAlternateFor(port, 1); }, true,
	     [&](const auto& s) { return s.getT1SLocalIDAlternateFor(port).has_value(); }},
	    {"termination", [&](auto& s) { return s.setT1STerminationFor(port, true); }, false,
	     [&](const auto& s) { return s.isT1STerminationEnabledFor(port).has_value(); }},
	    {"bus decoding of beacons", [&](auto& s) { return s.setT1SBusDecodingBeaconsFor(port, true); }, false,
	     [&](const auto& s) { return s.isT1SBusDecodingBeaconsEnabledFor(port).has_value(); }},
	    {"bus decoding of all", [&](auto& s) { return s.setT1SBusDecodingAllFor(port, true); }, false,
	     [&](const auto& s) { return s.isT1SBusDecodingAllEnabledFor(port).has_value(); }},
	    {"multi-ID mask", [&](auto& s) { return s.setT1SMultiIDEnableMaskFor(port, 1); }, false,
	     [&](const auto& s) { return s.getT1SMultiIDEnableMaskFor(port).has_value(); }},
	    {"multi-ID", [&](auto& s) { return s.setT1SMultiIDFor(port, 0, 1); }, false,
	     [&](const auto& s) { return s.getT1SMultiIDFor(port, 0).has_value(); }},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// A new object for each operation. The setter's events are taken before the getter runs,
		// so a warning can be laid to the right call, and the last check makes sure that the
		// refused setter has written nothing.
		Loaded<ArvexKIRO3Settings> none;
		EXPECT_FALSE(c.set(*none));
		EXPECT_EQ(none.events(), c.silent ? Events{} : Events{Warning(Type::SettingNotAvailable)});
		EXPECT_FALSE(c.get(*none));
		EXPECT_EQ(none.events(), Events{Warning(Type::SettingNotAvailable)});
		EXPECT_EQ(none->settings, std::vector<uint8_t>(ArvexKIRO3Settings::StructSize, 0));
	}
	// The one value setter that the Lirr's ports lack.
	Loaded<ZelkLirrSettings> lirr;
	EXPECT_FALSE(lirr->setT1SLocalIDAlternateFor(port, 1));
	EXPECT_TRUE(lirr.events().empty());
}

TEST(SettingsPhyTest, EthernetLinkModes) {
	Loaded<ArvexKIRO3Settings> s;
	EXPECT_FALSE(s->setPhyLinkModeFor(NetID::ETHERNET_01, Mode::Speed1000Half));
	EXPECT_EQ(s.events(), Events{Error(Type::ParameterOutOfRange)});
	// Byte 0 of the Ethernet block holds flags and byte 1 a speed code. Bit 0 goes with full
	// duplex, and code 1 is the 100 speed. Bit 1 is auto-negotiation and outranks the speed: code
	// 7 is ignored with it, while code 3 without it yields no mode and an error.
	s.asRead(584) = 0x01;
	s.asRead(585) = 1;
	EXPECT_EQ(s->getPhyLinkModeFor(NetID::ETHERNET_01), Mode::Speed100Full);
	s.asRead(584) = 0x02;
	s.asRead(585) = 7;
	EXPECT_EQ(s->getPhyLinkModeFor(NetID::ETHERNET_01), Mode::AutoNegotiation);
	s.asRead(584) = 0x00;
	s.asRead(585) = 3;
	EXPECT_FALSE(s->getPhyLinkModeFor(NetID::ETHERNET_01));
	EXPECT_EQ(s.events(), Events{Error(Type::ParameterOutOfRange)});

	// Filled with 0xF0 to show that the upper bits stay. The full-duplex mode adds bit 0, giving
	// 0xF1, and auto-negotiation then adds bit 1, giving 0xF3, without clearing bit 0.
	s.working(608) = 0xF0;
	EXPECT_TRUE(s->setPhyLinkModeFor(NetID::ETHERNET_02, Mode::Speed1000Full));
	EXPECT_EQ(s.working(608), 0xF1);
	EXPECT_EQ(s.working(609), 2);
	EXPECT_TRUE(s->setPhyLinkModeFor(NetID::ETHERNET_02, Mode::AutoNegotiation));
	EXPECT_EQ(s.working(608), 0xF3);
	// This setter refuses a read-only object without an event, unlike the bit rate setter, which
	// reports SettingsReadOnly.
	s->readOnly = true;
	EXPECT_FALSE(s->setPhyLinkModeFor(NetID::ETHERNET_02, Mode::Speed10Half));
	EXPECT_TRUE(s.events().empty());
}

TEST(SettingsPhyTest, AutomotivePortsOfLirr3) {
	Loaded<ZelkLirr3Settings> s;
	// AE_02 and AE_05 are T1S ports. Setting Speed10Half on one succeeds without changing a byte,
	// another speed is refused, and the getter answers Speed10Half even from a zeroed structure.
	EXPECT_TRUE(s->setPhyLinkModeFor(NetID::AE_02, Mode::Speed10Half));
	EXPECT_EQ(s->settings, std::vector<uint8_t>(674, 0));
	EXPECT_FALSE(s->setPhyLinkModeFor(NetID::AE_02, Mode::Speed100Full));
	EXPECT_FALSE(s->getPhyLinkModeFor(NetID::DWCAN_02));
	EXPECT_EQ(s.events(), (Events{Error(Type::ParameterOutOfRange), Error(Type::ParameterOutOfRange)}));
	EXPECT_EQ(s->getPhyLinkModeFor(NetID::AE_05), Mode::Speed10Half);

	EXPECT_TRUE(s->setPhyLinkModeFor(NetID::AE_01, Mode::Speed1000Full));
	EXPECT_EQ(s.working(398), 0x08);
	s.applied();
	EXPECT_EQ(s->getPhyLinkModeFor(NetID::AE_01), Mode::Speed1000Full);

	// A role is kept in two places: byte 0 of AE_01's AE block (384) takes 2 for the follower, and
	// byte 14 of its Ethernet block (382) changes from 4 to 1. The 4 is put there first so that
	// the change shows. AE_02 has no AE block, so a role for it is refused.
	s.working(382) = 0x04;
	EXPECT_TRUE(s->setPhyRoleFor(NetID::AE_01, AELinkMode::Follower));
	EXPECT_EQ(s.working(384), 2);
	EXPECT_EQ(s.working(382), 0x01);
	s.asRead(384) = 3;
	EXPECT_EQ(s->getPhyRoleFor(NetID::AE_01), AELinkMode::Automatic);
	EXPECT_FALSE(s->setPhyRoleFor(NetID::AE_02, AELinkMode::Leader));
	EXPECT_EQ(s.events(), Events{Error(Type::ParameterOutOfRange)});

	// Bit 57 is bit 1 of the mask's byte 7, so the 0x02 at 179 puts the start of the mask at 172.
	// AE_01's 0x10 at 176 is then bit 36.
	EXPECT_TRUE(s->setPhyEnableFor(NetID::AE_01, true));
	EXPECT_EQ(s.working(176), 0x10);
	EXPECT_TRUE(s->setPhyEnableFor(NetID::ETHERNET_02, true)); // bit 57, though the model has no such port
	EXPECT_EQ(s.working(179), 0x02);
	s.applied();
	EXPECT_EQ(s->getPhyEnableFor(NetID::AE_01), true);
	EXPECT_FALSE(s->getPhyEnableFor(NetID::DWCAN_01));
	EXPECT_EQ(s.events(), Events{Error(Type::ParameterOutOfRange)});
}

TEST(SettingsPhyTest, PerPhyArraysOfQuarn) {
	Loaded<ZelkQuarnSettings> s;
	// PHYs are numbered from 0 and 17 is the last. The speeds take one byte each, so PHY 0 has its
	// speed at 324 and PHY 17 at 341.
	EXPECT_TRUE(s->setPhySpeed(17, Mode::Mode10));
	EXPECT_EQ(s.working(341), 2);
	EXPECT_FALSE(s->setPhySpeed(18, Mode::Mode10));
	EXPECT_FALSE(s->setPhySpeed(0, Mode::Speed10Half));
	EXPECT_FALSE(s->setPhyMode(0, static_cast<AELinkMode>(3)));
	EXPECT_EQ(s.events(), (Events{Error(Type::ParameterOutOfRange), Error(Type::ParameterOutOfRange),
	                              Error(Type::ParameterOutOfRange)}));
	EXPECT_TRUE(s->setPhySpeed(1, Mode::AutoNegotiation));
	EXPECT_TRUE(s->setPhyEnable(1, true));
	EXPECT_TRUE(s->setPhyMode(1, AELinkMode::Leader));
	s.applied();
	EXPECT_EQ(s->getPhySpeed(1), Mode::Speed1000Full);
	EXPECT_EQ(s->getPhyEnable(1), true);
	EXPECT_EQ(s->getPhyMode(1), AELinkMode::Leader);

	Loaded<ZelkQuarnSettings> unread(std::vector<uint8_t>{});
	// With no bytes at all the enable query answers false while the speed query has no value, and
	// neither reports an event.
	EXPECT_EQ(unread->getPhyEnable(0), false);
	EXPECT_FALSE(unread->getPhySpeed(0));
	EXPECT_TRUE(unread.events().empty());

	Loaded<ArvexKIRO3Settings> other;
	EXPECT_FALSE(other->getPhyMode(0));
	EXPECT_FALSE(other->setPhyMode(0, AELinkMode::Leader));
	EXPECT_EQ(other.events(), Events{Warning(Type::SettingNotAvailable)});
}

TEST(SettingsMiscTest, AnalogOutputsOfMirra) {
	Loaded<ZelkMirraSettings> s;
	// Both level bytes are filled with ones so that cleared bits show. Level3 for pin 2 turns byte
	// 435 from 0xFF into 0x3F, so bits 6 and 7 are cleared, and byte 434 is left alone.
	s.working(434) = 0xFF;
	s.working(435) = 0xFF;
	EXPECT_TRUE(s->setMiscIOAnalogOutput(2, MiscIOAnalogVoltage::Level3));
	EXPECT_EQ(s.working(434), 0xFF);
	EXPECT_EQ(s.working(435), 0x3F);

	// Enabling writes bit 0 in two places, 432 and 440, and disabling clears only the one at 440.
	// Pins count from 1, so pin 1 has bit 0, and pin 3 is refused below.
	EXPECT_TRUE(s->setMiscIOAnalogOutputEnabled(1, true));
	EXPECT_EQ(s.working(432), 0x01);
	EXPECT_EQ(s.working(440), 0x01);
	EXPECT_TRUE(s->setMiscIOAnalogOutputEnabled(1, false));
	EXPECT_EQ(s.working(432), 0x01);
	EXPECT_EQ(s.working(440), 0x00);

	EXPECT_FALSE(s->setMiscIOAnalogOutputEnabled(3, true));
	EXPECT_FALSE(s->setMiscIOAnalogOutput(1, static_cast<MiscIOAnalogVoltage>(6)));
	EXPECT_EQ(s.events(), (Events{Error(Type::ParameterOutOfRange), Error(Type::ParameterOutOfRange)}));

	Loaded<ArvexKIRO3Settings> other;
	EXPECT_FALSE(other->setMiscIOAnalogOutput(1, MiscIOAnalogVoltage::Level1));
	EXPECT_EQ(other.events(), Events{Error(Type::SettingNotAvailable)});
}

// Each MISC output setter checks the state first, in this order, and reports the first check that fails.
TEST(SettingsMiscTest, StateChecksOfTheAnalogOutputSetters) {
	struct Case {
		const char* name;
		bool loaded;
		bool disabled;
		bool readOnly;
		uint8_t pin;
		bool working;
		Type event;
	};
	// The first three rows fail later checks as well as their own: the object that is not loaded
	// is also disabled, read-only and asked for pin 3. The expected event therefore proves the
	// order of the checks, not just that they exist.
	const Case cases[] = {
	    {"not loaded", false, true, true, 3, true, Type::SettingsReadError},
	    {"disabled", true, true, true, 3, true, Type::SettingsNotAvailable},
	    {"read-only", true, false, true, 3, true, Type::SettingsReadOnly},
	    {"no such pin", true, false, false, 3, true, Type::ParameterOutOfRange},
	    {"no working copy", true, false, false, 1, false, Type::SettingNotAvailable},
	};
	using Setter = std::function<bool(IDeviceSettings&, uint8_t)>;
	const std::pair<const char*, Setter> setters[] = {
	    {"enable", [](IDeviceSettings& s, uint8_t pin) { return s.setMiscIOAnalogOutputEnabled(pin, true); }},
	    {"level",
	     [](IDeviceSettings& s, uint8_t pin) { return s.setMiscIOAnalogOutput(pin, MiscIOAnalogVoltage::Level1); }},
	};
	for (const auto& [setterName, set] : setters) {
		for (const auto& c : cases) {
			SCOPED_TRACE(std::string(setterName) + ", " + c.name);
			Loaded<ZelkMirraSettings> s;
			s->settingsLoaded = c.loaded;
			s->disabled = c.disabled;
			s->readOnly = c.readOnly;
			// The structure as read stays full and the flags allow writing, so only the empty
			// working copy can cause the refusal.
			if (!c.working)
				s->settings.clear();
			EXPECT_FALSE(set(*s, c.pin));
			EXPECT_EQ(s.events(), Events{Error(c.event)});
		}
		// Every other class reports the setting as not available, as an error.
		Loaded<ZelkMirra2Settings> other;
		EXPECT_FALSE(set(*other, 1));
		EXPECT_EQ(other.events(), Events{Error(Type::SettingNotAvailable)});
	}
}

} // namespace
} // namespace velnor::testing
