/*
 * Checks which networks each device model lists for receiving and transmitting, how they are
 * numbered, and which ones the model accepts. A table holds one row per model, and the
 * parameterized tests run on each row. Each test builds a new device through the row's factory on
 * a stub transport and reads it without opening it, so the lists have to be complete once
 * construction ends. The rows leave out ARVEX, so expectations pass through WithArvex where it
 * matters, and NetIDs turns the device's lists into comparable ids. A last standalone test covers
 * the list that two devices of one model share.
 */
#include "test/velnor/device/tree/modeltesting.h"
#include "velnor/device/tree/models.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace velnor::testing {
namespace {

using enum Network::NetID;

// Each model's own networks in order; construction appends ARVEX to both.
struct NetworkRow {
	// Becomes the last part of the test name, so it must be unique in the table, not empty, and
	// made of letters, digits and underscores only; googletest rejects other names at startup.
	const char* name;
	// Returns a new device on each call, so no test sees a device that another test has used.
	ModelFactory make;
	// Order counts here: the lists are compared element by element, and the position among
	// networks of one type gives a network its number. Leave ARVEX out, since WithArvex adds it
	// and a second one would fail the comparison.
	std::vector<Network::NetID> receive;
	// Kept apart from receive because the two can differ: ZelkDorvo receives FLEXRAY_01A and
	// FLEXRAY_01B but does not list them here. An empty list means that ARVEX alone is expected,
	// as for ArvexPIM.
	std::vector<Network::NetID> transmit;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NetworkRow. Without it, a failure would show the raw bytes of the row instead of the model's
// name.
void PrintTo(const NetworkRow& row, std::ostream* out) {
	*out << row.name;
}

// Do not sort these lists. DWCAN_08 stands before DWCAN_02 where a model has both, and ZelkLirr2
// repeats the eight networks of ZelkLirr before its own four, so AE_03 comes after MDIO_03. A
// model with nothing of its own, like Lumex, still gets a row, which expects just ARVEX in both
// directions.
const NetworkRow NetworkLists[] = {
    {"ArvexKIRO",
     Make<ArvexKIRO>,
     {DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, LSFTCAN_01, SWCAN_01, LIN_01, LIN_02, LIN_03, LIN_04},
     {DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, LSFTCAN_01, SWCAN_01, LIN_01, LIN_02, LIN_03, LIN_04}},
    {"ArvexKIRO2",
     Make<ArvexKIRO2>,
     {DWCAN_01, DWCAN_08,   DWCAN_02,   DWCAN_03,   DWCAN_04,   DWCAN_05,    DWCAN_06,
      DWCAN_07, LSFTCAN_01, LSFTCAN_02, SWCAN_01,   SWCAN_02,   ETHERNET_01, LIN_01,
      LIN_02,   LIN_03,     LIN_04,     ISO9141_01, ISO9141_02, ISO9141_03,  ISO9141_04},
     {DWCAN_01, DWCAN_08,   DWCAN_02,   DWCAN_03,   DWCAN_04,   DWCAN_05,    DWCAN_06,
      DWCAN_07, LSFTCAN_01, LSFTCAN_02, SWCAN_01,   SWCAN_02,   ETHERNET_01, LIN_01,
      LIN_02,   LIN_03,     LIN_04,     ISO9141_01, ISO9141_02, ISO9141_03,  ISO9141_04}},
    {"ArvexKIRO3",
     Make<ArvexKIRO3>,
     {DWCAN_01,    DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07,    DWCAN_09,
      DWCAN_10,    DWCAN_11, DWCAN_12, DWCAN_13, DWCAN_14, DWCAN_15, DWCAN_16, ETHERNET_01, ETHERNET_02,
      ETHERNET_03, LIN_01,   LIN_02,   LIN_03,   LIN_04,   LIN_05,   LIN_06,   LIN_07,      LIN_08},
     {DWCAN_01,    DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07,    DWCAN_09,
      DWCAN_10,    DWCAN_11, DWCAN_12, DWCAN_13, DWCAN_14, DWCAN_15, DWCAN_16, ETHERNET_01, ETHERNET_02,
      ETHERNET_03, LIN_01,   LIN_02,   LIN_03,   LIN_04,   LIN_05,   LIN_06,   LIN_07,      LIN_08}},
    {"ArvexKIRO3FlexRay",
     Make<ArvexKIRO3FlexRay>,
     {DWCAN_01, DWCAN_08,    DWCAN_02,    DWCAN_03,    DWCAN_04,   DWCAN_05,    DWCAN_06,
      DWCAN_07, DWCAN_09,    DWCAN_10,    DWCAN_11,    DWCAN_12,   DWCAN_13,    DWCAN_14,
      DWCAN_15, ETHERNET_01, ETHERNET_02, ETHERNET_03, LIN_01,     LIN_02,      LIN_03,
      LIN_04,   FLEXRAY_01,  FLEXRAY_01A, FLEXRAY_01B, FLEXRAY_02, FLEXRAY_02A, FLEXRAY_02B},
     {DWCAN_01, DWCAN_08,    DWCAN_02,    DWCAN_03,    DWCAN_04,   DWCAN_05,    DWCAN_06,
      DWCAN_07, DWCAN_09,    DWCAN_10,    DWCAN_11,    DWCAN_12,   DWCAN_13,    DWCAN_14,
      DWCAN_15, ETHERNET_01, ETHERNET_02, ETHERNET_03, LIN_01,     LIN_02,      LIN_03,
      LIN_04,   FLEXRAY_01,  FLEXRAY_01A, FLEXRAY_01B, FLEXRAY_02, FLEXRAY_02A, FLEXRAY_02B}},
    {"ArvexKIRO3T1SLIN",
     Make<ArvexKIRO3T1SLIN>,
     {DWCAN_01, DWCAN_08, DWCAN_02,   DWCAN_03,   DWCAN_04,   DWCAN_05,   DWCAN_06,    DWCAN_07,
      LIN_01,   LIN_02,   LIN_03,     LIN_04,     LIN_05,     LIN_06,     LIN_07,      LIN_08,
      LIN_09,   LIN_10,   ISO9141_01, ISO9141_02, ISO9141_03, ISO9141_04, ETHERNET_01, ETHERNET_02,
      AE_01,    AE_02,    AE_03,      AE_04,      AE_05,      AE_06,      AE_07,       AE_08},
     {DWCAN_01, DWCAN_08, DWCAN_02,   DWCAN_03,   DWCAN_04,   DWCAN_05,   DWCAN_06,    DWCAN_07,
      LIN_01,   LIN_02,   LIN_03,     LIN_04,     LIN_05,     LIN_06,     LIN_07,      LIN_08,
      LIN_09,   LIN_10,   ISO9141_01, ISO9141_02, ISO9141_03, ISO9141_04, ETHERNET_01, ETHERNET_02,
      AE_01,    AE_02,    AE_03,      AE_04,      AE_05,      AE_06,      AE_07,       AE_08}},
    {"ArvexVASK2",
     Make<ArvexVASK2>,
     {DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07, ETHERNET_01, ETHERNET_02, LIN_01,
      LIN_02},
     {DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07, ETHERNET_01, ETHERNET_02, LIN_01,
      LIN_02}},
    {"ArvexHalden",
     Make<ArvexHalden>,
     {DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07, ETHERNET_01, LIN_01, LIN_02},
     {DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07, ETHERNET_01, LIN_01, LIN_02}},
    {"ArvexPIM",
     Make<ArvexPIM>,
     {DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07, LSFTCAN_01, LSFTCAN_02, SWCAN_01,
      SWCAN_02, ETHERNET_01, LIN_01, LIN_02, LIN_03, LIN_04, FLEXRAY_01},
     {}},
    {"ArvexORRIN",
     Make<ArvexORRIN>,
     {DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07, LSFTCAN_01, LSFTCAN_02, SWCAN_01,
      SWCAN_02, ETHERNET_01, LIN_01, LIN_02, LIN_03, LIN_04, FLEXRAY_01},
     {}},
    {"TeskOBD2PRO", Make<TeskOBD2PRO>, {DWCAN_01, DWCAN_02}, {DWCAN_01, DWCAN_02}},
    {"TeskOBD2SIM", Make<TeskOBD2SIM>, {DWCAN_01, DWCAN_02}, {DWCAN_01, DWCAN_02}},
    {"EtherPELL", Make<EtherPELL>, {DWCAN_01, LIN_01, AE_01}, {DWCAN_01, LIN_01, AE_01}},
    {"ZelkA2B",
     Make<ZelkA2B>,
     {DWCAN_01, DWCAN_02, ETHERNET_01, LIN_01, A2B_01, A2B_02, I2C_01, I2C_02, MDIO_01},
     {DWCAN_01, DWCAN_02, ETHERNET_01, LIN_01, A2B_01, A2B_02, I2C_01, I2C_02, MDIO_01}},
    {"ZelkLirr",
     Make<ZelkLirr>,
     {DWCAN_01, DWCAN_02, ETHERNET_01, AE_01, AE_02, MDIO_01, MDIO_02, MDIO_03},
     {DWCAN_01, DWCAN_02, ETHERNET_01, AE_01, AE_02, MDIO_01, MDIO_02, MDIO_03}},
    {"ZelkLirr2",
     Make<ZelkLirr2>,
     {DWCAN_01, DWCAN_02, ETHERNET_01, AE_01, AE_02, MDIO_01, MDIO_02, MDIO_03, AE_03, MDIO_04, LIN_01, ISO9141_01},
     {DWCAN_01, DWCAN_02, ETHERNET_01, AE_01, AE_02, MDIO_01, MDIO_02, MDIO_03, AE_03, MDIO_04, LIN_01, ISO9141_01}},
    {"ZelkLirr3",
     Make<ZelkLirr3>,
     {DWCAN_01, DWCAN_02,   ETHERNET_01, AE_01,   AE_02,  AE_03,  AE_04,  AE_05,  AE_06,  AE_07,
      LIN_01,   ISO9141_01, MDIO_01,     MDIO_02, SPI_01, SPI_02, SPI_03, SPI_04, SPI_05, SPI_06},
     {DWCAN_01, DWCAN_02,   ETHERNET_01, AE_01,   AE_02,  AE_03,  AE_04,  AE_05,  AE_06,  AE_07,
      LIN_01,   ISO9141_01, MDIO_01,     MDIO_02, SPI_01, SPI_02, SPI_03, SPI_04, SPI_05, SPI_06}},
    {"ZelkSelkT1S", Make<ZelkSelkT1S>, {ETHERNET_01, AE_01, MDIO_01, SPI_01}, {ETHERNET_01, AE_01, MDIO_01, SPI_01}},
    {"ZelkQuarn",
     Make<ZelkQuarn>,
     {DWCAN_01, DWCAN_02, ETHERNET_01, LIN_01},
     {DWCAN_01, DWCAN_02, ETHERNET_01, LIN_01}},
    {"ZelkQuarnXL",
     Make<ZelkQuarnXL>,
     {DWCAN_01, DWCAN_02, ETHERNET_01, LIN_01},
     {DWCAN_01, DWCAN_02, ETHERNET_01, LIN_01}},
    {"ZelkMirra",
     Make<ZelkMirra>,
     {DWCAN_01, DWCAN_08,    DWCAN_02,    DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07, SWCAN_01, SWCAN_02,
      LIN_01,   ETHERNET_01, ETHERNET_02, AE_01,    AE_02,    AE_03,    AE_04,    AE_05,    AE_06,    AE_07,
      AE_08,    AE_09,       AE_10,       AE_11,    AE_12,    MDIO_01,  MDIO_02,  MDIO_03,  MDIO_04,  MDIO_05},
     {DWCAN_01, DWCAN_08,    DWCAN_02,    DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07, SWCAN_01, SWCAN_02,
      LIN_01,   ETHERNET_01, ETHERNET_02, AE_01,    AE_02,    AE_03,    AE_04,    AE_05,    AE_06,    AE_07,
      AE_08,    AE_09,       AE_10,       AE_11,    AE_12,    MDIO_01,  MDIO_02,  MDIO_03,  MDIO_04,  MDIO_05}},
    {"ZelkMirra2",
     Make<ZelkMirra2>,
     {DWCAN_01, DWCAN_08,    DWCAN_02,    DWCAN_03,    DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07, LIN_01,
      LIN_02,   ETHERNET_01, ETHERNET_02, ETHERNET_03, AE_01,    AE_02,    AE_03,    AE_04,    AE_05,
      AE_06,    AE_07,       AE_08,       AE_09,       AE_10,    AE_11,    AE_12,    AE_13,    AE_14,
      AE_15,    AE_16,       ISO9141_01,  ISO9141_02,  MDIO_01,  MDIO_02,  MDIO_03,  MDIO_04,  MDIO_05},
     {DWCAN_01, DWCAN_08,    DWCAN_02,    DWCAN_03,    DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07, LIN_01,
      LIN_02,   ETHERNET_01, ETHERNET_02, ETHERNET_03, AE_01,    AE_02,    AE_03,    AE_04,    AE_05,
      AE_06,    AE_07,       AE_08,       AE_09,       AE_10,    AE_11,    AE_12,    AE_13,    AE_14,
      AE_15,    AE_16,       ISO9141_01,  ISO9141_02,  MDIO_01,  MDIO_02,  MDIO_03,  MDIO_04,  MDIO_05}},
    {"ZelkDorvo",
     Make<ZelkDorvo>,
     {DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07, ETHERNET_01, ETHERNET_02,
      ETHERNET_03, LIN_01, FLEXRAY_01A, FLEXRAY_01B, I2C_01, MDIO_01, MDIO_02},
     {DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, DWCAN_06, DWCAN_07, ETHERNET_01, ETHERNET_02,
      ETHERNET_03, LIN_01, I2C_01, MDIO_01, MDIO_02}},
    {"ZelkTolvan",
     Make<ZelkTolvan>,
     {DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, ETHERNET_01, ETHERNET_02, AE_01, AE_02, LIN_01,
      FLEXRAY_01A, FLEXRAY_01B, I2C_01, I2C_02, I2C_03, MDIO_01, MDIO_02},
     {DWCAN_01, DWCAN_08, DWCAN_02, DWCAN_03, DWCAN_04, DWCAN_05, ETHERNET_01, ETHERNET_02, AE_01, AE_02, LIN_01,
      I2C_01, I2C_02, I2C_03, MDIO_01, MDIO_02}},
    {"ZelkTolvan2",
     Make<ZelkTolvan2>,
     {DWCAN_01, DWCAN_02, DWCAN_03, DWCAN_04, ETHERNET_01, ETHERNET_02, AE_01,  AE_02,  AE_03,  AE_04,  AE_05,
      AE_06,    AE_07,    AE_08,    AE_09,    AE_10,       LIN_01,      LIN_02, LIN_03, LIN_04, LIN_05, LIN_06,
      LIN_07,   LIN_08,   LIN_09,   LIN_10,   LIN_11,      LIN_12,      LIN_13, LIN_14, LIN_15, LIN_16, I2C_01,
      I2C_02,   MDIO_01,  MDIO_02,  SPI_01,   SPI_02,      SPI_03,      SPI_04, SPI_05, SPI_06, SPI_07, SPI_08},
     {DWCAN_01, DWCAN_02, DWCAN_03, DWCAN_04, ETHERNET_01, ETHERNET_02, AE_01,  AE_02,  AE_03,  AE_04,  AE_05,
      AE_06,    AE_07,    AE_08,    AE_09,    AE_10,       LIN_01,      LIN_02, LIN_03, LIN_04, LIN_05, LIN_06,
      LIN_07,   LIN_08,   LIN_09,   LIN_10,   LIN_11,      LIN_12,      LIN_13, LIN_14, LIN_15, LIN_16, I2C_01,
      I2C_02,   MDIO_01,  MDIO_02,  SPI_01,   SPI_02,      SPI_03,      SPI_04, SPI_05, SPI_06, SPI_07, SPI_08}},
    {"ZelkKallo",
     Make<ZelkKallo>,
     {DWCAN_01, DWCAN_02, LIN_01, ETHERNET_01},
     {DWCAN_01, DWCAN_02, LIN_01, ETHERNET_01}},
    {"ZelkSelk2", Make<ZelkSelk2>, {MDIO_01, MDIO_02}, {MDIO_01, MDIO_02}},
    {"ZelkSelk2ZL", Make<ZelkSelk2ZL>, {MDIO_01, MDIO_02}, {MDIO_01, MDIO_02}},
    {"ZelkSelk3", Make<ZelkSelk3>, {ETHERNET_01, AE_01, MDIO_01}, {ETHERNET_01, AE_01, MDIO_01}},
    {"ZelkTessel", Make<ZelkTessel>, {MDIO_01}, {MDIO_01}},
    {"ZelkSelkDuo", Make<ZelkSelkDuo>, {AE_02}, {AE_02}},
    {"ZelkVinn",
     Make<ZelkVinn>,
     {DWCAN_01, DWCAN_02, LIN_01, ETHERNET_01, AE_01, AE_02, AE_03, AE_04},
     {DWCAN_01, DWCAN_02, LIN_01, ETHERNET_01, AE_01, AE_02, AE_03, AE_04}},
    {"ZelkRessa2",
     Make<ZelkRessa2>,
     {DWCAN_01, DWCAN_08, ETHERNET_01, AE_01, AE_02, MDIO_01, MDIO_02},
     {DWCAN_01, DWCAN_08, ETHERNET_01, AE_01, AE_02, MDIO_01, MDIO_02}},
    {"ZelkSelkmax", Make<ZelkSelkmax>, {ETHERNET_01, AE_01, MDIO_01, MDIO_02}, {ETHERNET_01, AE_01, MDIO_01, MDIO_02}},
    {"Brisko3", Make<Brisko3>, {DWCAN_01, DWCAN_08}, {DWCAN_01, DWCAN_08}},
    {"Brisko4_1", Make<Brisko4_1>, {DWCAN_01}, {DWCAN_01}},
    {"Brisko4_2", Make<Brisko4_2>, {DWCAN_01, DWCAN_02}, {DWCAN_01, DWCAN_02}},
    {"Brisko4_2EL",
     Make<Brisko4_2EL>,
     {DWCAN_01, DWCAN_02, ETHERNET_01, LIN_01},
     {DWCAN_01, DWCAN_02, ETHERNET_01, LIN_01}},
    {"Brisko4_4", Make<Brisko4_4>, {DWCAN_01, DWCAN_02, DWCAN_03, DWCAN_04}, {DWCAN_01, DWCAN_02, DWCAN_03, DWCAN_04}},
    {"Brisko4Industrial",
     Make<Brisko4Industrial>,
     {DWCAN_01, DWCAN_02, ETHERNET_01, LIN_01},
     {DWCAN_01, DWCAN_02, ETHERNET_01, LIN_01}},
    {"Lumex", Make<Lumex>, {}, {}},
};

// Keeps order and repeats, so comparing the result with a row also reveals a misplaced or doubled
// network.
std::vector<Network::NetID> NetIDs(const std::vector<Network>& networks) {
	std::vector<Network::NetID> netids;
	for (const Network& network : networks)
		netids.push_back(network.getNetID());
	return netids;
}

// Takes its argument by value, so the append changes a copy and the shared row stays as written
// for later calls. {MDIO_01} becomes {MDIO_01, ARVEX}, and an empty list becomes {ARVEX}.
std::vector<Network::NetID> WithArvex(std::vector<Network::NetID> netids) {
	netids.push_back(ARVEX);
	return netids;
}

// Networks that some model lists and others do not.
const Network::NetID Candidates[] = {DWCAN_01, DWCAN_16,   LSFTCAN_02,  SWCAN_02, LIN_16, ISO9141_04, ETHERNET_03,
                                     AE_16,    FLEXRAY_01, FLEXRAY_02B, A2B_02,   I2C_03, SPI_08,     MDIO_05};

// Holds no state; each test fetches its row with GetParam and builds its own device.
class ModelNetworksTest : public ::testing::TestWithParam<NetworkRow> {};

// The vector comparisons demand the same ids in the same order with nothing extra, so adding a
// network to a model means updating its row in the same position.
TEST_P(ModelNetworksTest, ListsInOrderEndingWithArvex) {
	const NetworkRow& row = GetParam();
	const auto device = row.make(StubDriverFactory(false));

	EXPECT_EQ(NetIDs(device->supportedRXNetworks), WithArvex(row.receive));
	EXPECT_EQ(NetIDs(device->supportedTXNetworks), WithArvex(row.transmit));
	// Iterates over pointers so that one loop serves both lists without copying them. The check is
	// needed besides the comparisons above, which would pass if a row and its model repeated the
	// same network.
	for (const auto* list : {&device->supportedRXNetworks, &device->supportedTXNetworks}) {
		// Stored in a variable because begin and end must come from the same vector; two calls to
		// NetIDs would give iterators into two different temporaries.
		const auto netids = NetIDs(*list);
		// A set drops repeats, so the sizes match only if the ids are all different: nine distinct
		// entries give 9 and 9, one repeat among them gives 8 and 9.
		EXPECT_EQ(std::set<Network::NetID>(netids.begin(), netids.end()).size(), netids.size()) << "listed twice";
	}
}

// A network's number is its one-based place among the listed networks of its type, not the digits
// in its id. With the DWCAN ids of ArvexKIRO sharing a type, number 2 is DWCAN_08 and number 3 is
// DWCAN_02. Expectations come from the receive list alone, so a model with an empty transmit list
// is still expected to count and number its networks.
TEST_P(ModelNetworksTest, NetworksAreNumberedPerTypeInListOrder) {
	const NetworkRow& row = GetParam();
	const auto device = row.make(StubDriverFactory(false));

	// Holds each type once. As ARVEX is added first, its type is checked too, and the loop below
	// runs at least once even for a row with empty lists.
	std::set<Network::Type> types;
	for (const Network::NetID netid : WithArvex(row.receive))
		types.insert(Network::GetTypeOfNetID(netid));
	for (const Network::Type type : types) {
		std::vector<Network::NetID> ofType;
		// Filtering keeps the row's order, so ofType[0] is the network expected under number 1.
		for (const Network::NetID netid : WithArvex(row.receive))
			if (Network::GetTypeOfNetID(netid) == type)
				ofType.push_back(netid);
		EXPECT_EQ(device->getNetworkCountByType(type), ofType.size());
		// Starts at 1 to match the device's numbering; the index subtracts 1, so a start at 0
		// would read outside the vector.
		for (size_t number = 1; number <= ofType.size(); number++)
			EXPECT_EQ(device->getNetworkByNumber(type, number).getNetID(), ofType[number - 1]) << number;
		// One past the last number must give INVALID instead of wrapping round or running into
		// another type. For ZelkSelk2, with MDIO_01 and MDIO_02, that is number 3.
		EXPECT_EQ(device->getNetworkByNumber(type, ofType.size() + 1).getNetID(), INVALID);
	}
}

// Works in two passes: first everything listed must be accepted, then a fixed sample of ids must
// be accepted or refused exactly as the lists say.
TEST_P(ModelNetworksTest, MembershipFollowsTheLists) {
	const NetworkRow& row = GetParam();
	const auto device = row.make(StubDriverFactory(false));
	// These two route every network themselves, listed or not.
	const bool anyNetwork = dynamic_cast<const Dravo*>(device.get()) != nullptr;

	// The vector returned by WithArvex is a temporary, but the range-for keeps it alive until the
	// loop ends.
	for (const Network::NetID netid : WithArvex(row.receive))
		EXPECT_TRUE(device->isSupportedRXNetwork(Network(netid))) << Network::GetDisplayNameOfNetID(netid);
	for (const Network::NetID netid : WithArvex(row.transmit))
		EXPECT_TRUE(device->isSupportedTXNetwork(Network(netid))) << Network::GetDisplayNameOfNetID(netid);
	// This pass also catches a model that accepts too much. DWCAN_16 is listed by ArvexKIRO3 but
	// not by ArvexKIRO3FlexRay, whose DWCAN ids stop at DWCAN_15. The rows are used without
	// WithArvex because ARVEX is not among the candidates; adding it there would need that call
	// here.
	for (const Network::NetID netid : Candidates) {
		const auto listed = [netid](const std::vector<Network::NetID>& list) {
			return std::find(list.begin(), list.end(), netid) != list.end();
		};
		// Compares for equality, so an unlisted network that is accepted fails just as a listed
		// one that is refused. For a model derived from Dravo the expected answer is true for
		// every candidate.
		EXPECT_EQ(device->isSupportedRXNetwork(Network(netid)), anyNetwork || listed(row.receive))
		    << Network::GetDisplayNameOfNetID(netid);
		EXPECT_EQ(device->isSupportedTXNetwork(Network(netid)), anyNetwork || listed(row.transmit))
		    << Network::GetDisplayNameOfNetID(netid);
	}
}

// Naming tests after the model gives names such as
// EveryModel/ModelNetworksTest.MembershipFollowsTheLists/ZelkLirr2. The default would be the row's
// index, which shifts when a row is inserted.
INSTANTIATE_TEST_SUITE_P(EveryModel, ModelNetworksTest, ::testing::ValuesIn(NetworkLists),
                         [](const ::testing::TestParamInfo<NetworkRow>& info) { return info.param.name; });

// Guards against extending a shared list again with each new device. ZelkLirr2 has twelve
// networks, eight of them also in ZelkLirr, plus ARVEX, which makes 13; appending the four extra
// ones twice would make the second device's list longer.
TEST(ModelNetworks, ExtendedListIsBuiltOnceAndStaysTheSame) {
	const auto first = Make<ZelkLirr2>(StubDriverFactory(false));
	// Both devices stay alive to the end of the test, so equal addresses below cannot come from
	// memory that was freed and reused.
	const auto second = Make<ZelkLirr2>(StubDriverFactory(false));
	const std::vector<Network::NetID> expected = {DWCAN_01, DWCAN_02, ETHERNET_01, AE_01,  AE_02,      MDIO_01, MDIO_02,
	                                              MDIO_03,  AE_03,    MDIO_04,     LIN_01, ISO9141_01, ARVEX};
	// Read only after the second device exists, so a change that its construction made to the
	// first one's list would show here.
	EXPECT_EQ(NetIDs(first->supportedRXNetworks), expected);
	EXPECT_EQ(NetIDs(second->supportedRXNetworks), expected);
	EXPECT_EQ(NetIDs(second->supportedTXNetworks), expected);
	// Equal contents would not prove sharing, so the addresses are compared; this needs
	// GetSupportedNetworks to return a reference. The static_cast has no run-time check and is
	// valid because both devices were made as ZelkLirr2 just above.
	EXPECT_EQ(&static_cast<const ZelkLirrBase&>(*first).GetSupportedNetworks(),
	          &static_cast<const ZelkLirrBase&>(*second).GetSupportedNetworks());
	// The sibling keeps the shorter list of the base.
	EXPECT_EQ(Make<ZelkLirr>(StubDriverFactory(false))->supportedRXNetworks.size(), 9u);
}

} // namespace
} // namespace velnor::testing
