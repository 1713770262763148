/*
 * Checks how a 16-bit network identifier is classified, named and mapped to a script index. An
 * identifier has two readings: the plain one takes the number as it is, and the VNET one may split
 * it into a slot (VNET A or B) and a base identifier that then decides the type. Literal tables
 * state the expected facts, and the Expected functions combine them into a second, simple model of
 * the rules. One test compares Network with that model over all 65536 values, and others pin down
 * chosen values by hand so that a mistake in the tables cannot hide. The last test covers the
 * default value, equality and reassignment.
 */
#include "velnor/communication/message/network.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using velnor::Network;
using NetID = Network::NetID;
using Type = Network::Type;
using VnetId = Network::VnetId;
using Scrivo = Network::Scrivo;

// A new member that makes the object larger than 8 bytes stops the build here.
static_assert(sizeof(Network) == 8, "a Network is copied freely and stays small");

namespace {

// The number is written out beside the enumerator so that a renumbered enumerator is noticed. The
// display name belongs to the base identifier, which matters for numbers that are also VNET forms.
struct NamedId {
	uint16_t value;
	NetID netid;
	const char* name; // null: no display name of its own
};

// Every named identifier with its number and display name.
const NamedId NamedIds[] = {
    {0, NetID::ARVEX, "Arvex"},
    {1, NetID::DWCAN_01, "DW CAN 01"},
    {2, NetID::DWCAN_08, "DW CAN 08"},
    {3, NetID::SWCAN_01, "SW CAN 01"},
    {4, NetID::LSFTCAN_01, "LSFT CAN 01"},
    {5, NetID::FORD_SCP, "FordSCP"},
    {6, NetID::J1708, "J1708"},
    {7, NetID::AUX, "Aux"},
    {8, NetID::J1850_VPW, "J1850 VPW"},
    {9, NetID::ISO9141_01, "ISO 9141 01"},
    {10, NetID::DISK_DATA, "Disk Data"},
    {11, NetID::MAIN51, "Main51"},
    {12, NetID::VASK, "VASK"},
    {13, NetID::SCI, "SCI"},
    {14, NetID::ISO9141_02, "ISO 9141 02"},
    {15, NetID::ISO14230, "ISO 14230"},
    {16, NetID::LIN_01, "LIN 01"},
    {17, NetID::AE_01, "AE 01"},
    {18, NetID::AE_02, "AE 02"},
    {19, NetID::AE_03, "AE 03"},
    {20, NetID::VASK_EXT_MEMORYREAD, "VASK_EXT_MEMORYREAD"},
    {21, NetID::VASK_INT_MEMORYREAD, "VASK_INT_MEMORYREAD"},
    {22, NetID::VASK_DFLASH_READ, "VASK_DFLASH_READ"},
    {23, NetID::TESK_MEMORY_SD_READ, "TeskMemorySDRead"},
    {24, NetID::CAN_ERRBITS, "CAN_ERRBITS"},
    {25, NetID::TESK_MEMORY_WRITE_DONE, "TeskMemoryWriteDone"},
    {26, NetID::VASK_WAVE_CAN1_LOGICAL, "VASK_WAVE_CAN1_LOGICAL"},
    {27, NetID::VASK_WAVE_CAN2_LOGICAL, "VASK_WAVE_CAN2_LOGICAL"},
    {28, NetID::VASK_WAVE_LIN1_LOGICAL, "VASK_WAVE_LIN1_LOGICAL"},
    {29, NetID::VASK_WAVE_LIN2_LOGICAL, "VASK_WAVE_LIN2_LOGICAL"},
    {30, NetID::VASK_WAVE_LIN1_ANALOG, "VASK_WAVE_LIN1_ANALOG"},
    {31, NetID::VASK_WAVE_LIN2_ANALOG, "VASK_WAVE_LIN2_ANALOG"},
    {32, NetID::VASK_WAVE_MISC_ANALOG, "VASK_WAVE_MISC_ANALOG"},
    {33, NetID::VASK_WAVE_MISCDIO2_LOGICAL, "VASK_WAVE_MISCDIO2_LOGICAL"},
    {34, NetID::VASK_NETWORK_COM_ENABLE_EX, "VASK_NETWORK_COM_ENABLE_EX"},
    {35, NetID::VASK_ARVEX_NETWORK, "VASK_ARVEX_NETWORK"},
    {36, NetID::VASK_READ_BAUD_SETTINGS, "VASK_READ_BAUD_SETTINGS"},
    {37, NetID::VASK_OLDFORMAT, "VASK_OLDFORMAT"},
    {38, NetID::VASK_SCOPE_CAPTURE, "VASK_SCOPE_CAPTURE"},
    {39, NetID::VASK_HARDWARE_EXCEP, "VASK_HARDWARE_EXCEP"},
    {40, NetID::VASK_GET_RTC, "VASK_GET_RTC"},
    {41, NetID::ISO9141_03, "ISO 9141 03"},
    {42, NetID::DWCAN_02, "DW CAN 02"},
    {44, NetID::DWCAN_03, "DW CAN 03"},
    {45, NetID::AE_04, "AE 04"},
    {46, NetID::AE_05, "AE 05"},
    {47, NetID::ISO9141_04, "ISO 9141 04"},
    {48, NetID::LIN_02, "LIN 02"},
    {49, NetID::LIN_03, "LIN 03"},
    {50, NetID::LIN_04, "LIN 04"},
    {52, NetID::APP_ERROR, "App Error"},
    {53, NetID::CGI, "CGI"},
    {54, NetID::RESET_STATUS, "Reset Status"},
    {55, NetID::FB_STATUS, "FB Status"},
    {56, NetID::APP_SIGNAL_STATUS, "App Signal Status"},
    {57, NetID::READ_DATALINK_CM_TX_MSG, "Read Datalink Cm Tx Msg"},
    {58, NetID::READ_DATALINK_CM_RX_MSG, "Read Datalink Cm Rx Msg"},
    {59, NetID::LOGGING_OVERFLOW, "Logging Overflow"},
    {60, NetID::READ_SETTINGS, "Read Settings"},
    {61, NetID::DWCAN_04, "DW CAN 04"},
    {62, NetID::DWCAN_05, "DW CAN 05"},
    {63, NetID::RS232, "RS232"},
    {64, NetID::UART_01, "UART 01"},
    {65, NetID::UART_02, "UART 02"},
    {66, NetID::UART_03, "UART 03"},
    {67, NetID::UART_04, "UART 04"},
    {68, NetID::SWCAN_02, "SW CAN 02"},
    {69, NetID::ETHERNET_DAQ, "Ethernet DAQ"},
    {70, NetID::DATA_TO_HOST, "Data To Host"},
    {71, NetID::TEXTAPI_TO_HOST, "TextAPI To Host"},
    {72, NetID::SPI_01, "SPI 01"},
    {73, NetID::AE_06, "AE 06"},
    {74, NetID::VASK_VBAT, "Vask VBat"},
    {75, NetID::AE_07, "AE 07"},
    {76, NetID::AE_08, "AE 08"},
    {77, NetID::AE_09, "AE 09"},
    {78, NetID::AE_10, "AE 10"},
    {79, NetID::AE_11, "AE 11"},
    {80, NetID::FLEXRAY_01A, "FlexRay 01A"},
    {81, NetID::FLEXRAY_01B, "FlexRay 01B"},
    {82, NetID::FLEXRAY_02A, "FlexRay 02A"},
    {83, NetID::FLEXRAY_02B, "FlexRay 02B"},
    {84, NetID::LIN_05, "LIN 05"},
    {85, NetID::FLEXRAY_01, "FlexRay 01"},
    {86, NetID::FLEXRAY_02, "FlexRay 02"},
    {87, NetID::AE_12, "AE 12"},
    {88, NetID::I2C_01, "I2C 01"},
    {90, NetID::MOST_25, "MOST 25"},
    {91, NetID::MOST_50, "MOST 50"},
    {92, NetID::MOST_150, "MOST 150"},
    {93, NetID::ETHERNET_01, "Ethernet 01"},
    {94, NetID::GMFSA, "GMFSA"},
    {95, NetID::TCP, "TCP"},
    {96, NetID::DWCAN_06, "DW CAN 06"},
    {97, NetID::DWCAN_07, "DW CAN 07"},
    {98, NetID::LIN_06, "LIN 06"},
    {99, NetID::LSFTCAN_02, "LSFT CAN 02"},
    {187, NetID::LOGICAL_DISK_INFORMATION, "Logical Disk Information"},
    {221, NetID::AERLO_COMMAND, "Aerlo Command"},
    {224, NetID::SCRIPT_STATUS, "Script Status"},
    {239, NetID::ETHERNET_PHY_REGISTER_CONTROL, "Ethernet PHY Register Control"},
    {240, NetID::EXTENDED_COMMAND, "Extended Command"},
    {242, NetID::EXTENDED_DATA, "Extended Data"},
    {243, NetID::FLEXRAY_CONTROL, "FlexRay Control"},
    {244, NetID::SCRIVO_PRELOAD, "Scrivo PreLoad"},
    {512, NetID::HW_COM_LATENCY_TEST, "HW COM Latency Test"},
    {513, NetID::DEVICE_STATUS, "Device Status"},
    {514, NetID::UDP, "UDP"},
    {516, NetID::FORWARDED_MESSAGE, "Forwarded Message"},
    {517, NetID::I2C_02, "I2C 02"},
    {518, NetID::I2C_03, "I2C 03"},
    {519, NetID::I2C_04, "I2C 04"},
    {520, NetID::ETHERNET_02, "Ethernet 02"},
    {521, NetID::ETHERNET_TX_WRAP, "Ethernet TX Wrap"},
    {522, NetID::A2B_01, "A2B 01"},
    {523, NetID::A2B_02, "A2B 02"},
    {524, NetID::ETHERNET_03, "Ethernet 03"},
    {532, NetID::WBMS_01, "WBMS 01"},
    {534, NetID::DWCAN_09, "DW CAN 09"},
    {535, NetID::DWCAN_10, "DW CAN 10"},
    {536, NetID::DWCAN_11, "DW CAN 11"},
    {537, NetID::DWCAN_12, "DW CAN 12"},
    {538, NetID::DWCAN_13, "DW CAN 13"},
    {539, NetID::DWCAN_14, "DW CAN 14"},
    {540, NetID::DWCAN_15, "DW CAN 15"},
    {541, NetID::DWCAN_16, "DW CAN 16"},
    {542, NetID::LIN_07, "LIN 07"},
    {543, NetID::LIN_08, "LIN 08"},
    {544, NetID::SPI_02, "SPI 02"},
    {545, NetID::MDIO_01, "MDIO 01"},
    {546, NetID::MDIO_02, "MDIO 02"},
    {547, NetID::MDIO_03, "MDIO 03"},
    {548, NetID::MDIO_04, "MDIO 04"},
    {549, NetID::MDIO_05, "MDIO 05"},
    {550, NetID::MDIO_06, "MDIO 06"},
    {551, NetID::MDIO_07, "MDIO 07"},
    {552, NetID::MDIO_08, "MDIO 08"},
    {553, NetID::AE_13, "AE 13"},
    {554, NetID::AE_14, "AE 14"},
    {555, NetID::AE_15, "AE 15"},
    {556, NetID::AE_16, "AE 16"},
    {557, NetID::SPI_03, "SPI 03"},
    {558, NetID::SPI_04, "SPI 04"},
    {559, NetID::SPI_05, "SPI 05"},
    {560, NetID::SPI_06, "SPI 06"},
    {561, NetID::SPI_07, "SPI 07"},
    {562, NetID::SPI_08, "SPI 08"},
    {563, NetID::LIN_09, "LIN 09"},
    {564, NetID::LIN_10, "LIN 10"},
    {565, NetID::LIN_11, "LIN 11"},
    {566, NetID::LIN_12, "LIN 12"},
    {567, NetID::LIN_13, "LIN 13"},
    {568, NetID::LIN_14, "LIN 14"},
    {569, NetID::LIN_15, "LIN 15"},
    {570, NetID::LIN_16, "LIN 16"},
    {0xFFFE, NetID::ANY, nullptr},
    {0xFFFF, NetID::INVALID, nullptr},
};

// One type with the identifiers that have it in the plain reading.
struct TypeRanges {
	Type type;
	// Pairs of first and last identifier, both included; a single identifier repeats its number.
	std::vector<std::pair<uint16_t, uint16_t>> ranges;
};

// Plain kinds; everything not listed is Other, apart from ANY and INVALID.
const TypeRanges PlainTypes[] = {
    {Type::Internal, {{0, 0},     {10, 10},   {11, 11},   {12, 12},   {21, 21},   {23, 23},   {25, 25},   {37, 37},
                      {40, 40},   {52, 52},   {54, 54},   {60, 60},   {70, 70},   {187, 187}, {221, 221}, {224, 224},
                      {239, 239}, {240, 240}, {242, 242}, {243, 243}, {244, 244}, {513, 513}}},
    {Type::CAN, {{1, 1}, {2, 2}, {42, 42}, {44, 44}, {61, 61}, {62, 62}, {96, 96}, {97, 97}, {534, 541}}},
    {Type::LIN, {{16, 16}, {48, 48}, {49, 49}, {50, 50}, {84, 84}, {98, 98}, {542, 542}, {543, 543}, {563, 570}}},
    {Type::FlexRay, {{80, 80}, {81, 81}, {82, 82}, {83, 83}, {85, 85}, {86, 86}}},
    {Type::MOST, {{90, 90}, {91, 91}, {92, 92}}},
    {Type::Ethernet, {{69, 69}, {93, 93}, {520, 520}, {521, 521}, {524, 524}}},
    {Type::LSFTCAN, {{4, 4}, {99, 99}}},
    {Type::SWCAN, {{3, 3}, {68, 68}}},
    {Type::ISO9141, {{9, 9}, {14, 14}, {41, 41}, {47, 47}}},
    {Type::I2C, {{88, 88}, {517, 517}, {518, 518}, {519, 519}}},
    {Type::A2B, {{522, 522}, {523, 523}}},
    {Type::SPI, {{72, 72}, {544, 544}, {557, 562}}},
    {Type::MDIO, {{545, 552}}},
    {Type::AutomotiveEthernet,
     {{17, 17}, {18, 18}, {19, 19}, {45, 45}, {46, 46}, {73, 73}, {75, 79}, {87, 87}, {553, 556}}},
};

// Physical networks behind 101..150 and 201..250, by offset.
const uint16_t Remap[50] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 41,
                            42, 44, 47, 48, 49, 50, 0,  53, 88, 72, 80, 90, 91, 92, 61, 62, 63,
                            64, 65, 66, 67, 68, 81, 82, 83, 84, 93, 69, 52, 96, 97, 98, 99};

// Ties a script index to its enumerator and to the network it stands for. The index is a numbering
// of its own: FLEXRAY_01A has index 20 but identifier 80.
struct ScrivoIndex {
	uint8_t index;
	Scrivo scrivo;
	NetID netid;
};

// Runs from 0 to 100 with one gap: there is no index 74.
const ScrivoIndex ScrivoIndices[] = {
    {0, Scrivo::DWCAN_01, NetID::DWCAN_01},
    {1, Scrivo::DWCAN_08, NetID::DWCAN_08},
    {2, Scrivo::LIN_01, NetID::LIN_01},
    {3, Scrivo::LIN_02, NetID::LIN_02},
    {4, Scrivo::ARVEX, NetID::ARVEX},
    {5, Scrivo::DWCAN_02, NetID::DWCAN_02},
    {6, Scrivo::LSFTCAN_01, NetID::LSFTCAN_01},
    {7, Scrivo::SWCAN_01, NetID::SWCAN_01},
    {8, Scrivo::DWCAN_03, NetID::DWCAN_03},
    {9, Scrivo::CGI, NetID::CGI},
    {10, Scrivo::J1850_VPW, NetID::J1850_VPW},
    {11, Scrivo::LIN_03, NetID::LIN_03},
    {12, Scrivo::LIN_04, NetID::LIN_04},
    {13, Scrivo::J1708, NetID::J1708},
    {14, Scrivo::DWCAN_04, NetID::DWCAN_04},
    {15, Scrivo::DWCAN_05, NetID::DWCAN_05},
    {16, Scrivo::ISO9141_01, NetID::ISO9141_01},
    {17, Scrivo::ISO9141_02, NetID::ISO9141_02},
    {18, Scrivo::ISO9141_03, NetID::ISO9141_03},
    {19, Scrivo::ISO9141_04, NetID::ISO9141_04},
    {20, Scrivo::FLEXRAY_01A, NetID::FLEXRAY_01A},
    {21, Scrivo::UART_01, NetID::UART_01},
    {22, Scrivo::UART_02, NetID::UART_02},
    {23, Scrivo::LIN_05, NetID::LIN_05},
    {24, Scrivo::MOST_25, NetID::MOST_25},
    {25, Scrivo::MOST_50, NetID::MOST_50},
    {26, Scrivo::FLEXRAY_01B, NetID::FLEXRAY_01B},
    {27, Scrivo::SWCAN_02, NetID::SWCAN_02},
    {28, Scrivo::ETHERNET_DAQ, NetID::ETHERNET_DAQ},
    {29, Scrivo::ETHERNET_01, NetID::ETHERNET_01},
    {30, Scrivo::FLEXRAY_02A, NetID::FLEXRAY_02A},
    {31, Scrivo::FLEXRAY_02B, NetID::FLEXRAY_02B},
    {32, Scrivo::DWCAN_06, NetID::DWCAN_06},
    {33, Scrivo::DWCAN_07, NetID::DWCAN_07},
    {34, Scrivo::LIN_06, NetID::LIN_06},
    {35, Scrivo::LSFTCAN_02, NetID::LSFTCAN_02},
    {36, Scrivo::AE_01, NetID::AE_01},
    {37, Scrivo::AE_02, NetID::AE_02},
    {38, Scrivo::AE_03, NetID::AE_03},
    {39, Scrivo::AE_04, NetID::AE_04},
    {40, Scrivo::AE_05, NetID::AE_05},
    {41, Scrivo::AE_06, NetID::AE_06},
    {42, Scrivo::AE_07, NetID::AE_07},
    {43, Scrivo::AE_08, NetID::AE_08},
    {44, Scrivo::AE_09, NetID::AE_09},
    {45, Scrivo::AE_10, NetID::AE_10},
    {46, Scrivo::AE_11, NetID::AE_11},
    {47, Scrivo::AE_12, NetID::AE_12},
    {48, Scrivo::TCP, NetID::TCP},
    {49, Scrivo::UDP, NetID::UDP},
    {50, Scrivo::FLEXRAY_01, NetID::FLEXRAY_01},
    {51, Scrivo::FLEXRAY_02, NetID::FLEXRAY_02},
    {52, Scrivo::FORWARDED_MESSAGE, NetID::FORWARDED_MESSAGE},
    {53, Scrivo::I2C_01, NetID::I2C_01},
    {54, Scrivo::I2C_02, NetID::I2C_02},
    {55, Scrivo::I2C_03, NetID::I2C_03},
    {56, Scrivo::I2C_04, NetID::I2C_04},
    {57, Scrivo::ETHERNET_02, NetID::ETHERNET_02},
    {58, Scrivo::A2B_01, NetID::A2B_01},
    {59, Scrivo::A2B_02, NetID::A2B_02},
    {60, Scrivo::ETHERNET_03, NetID::ETHERNET_03},
    {61, Scrivo::WBMS_01, NetID::WBMS_01},
    {62, Scrivo::DWCAN_09, NetID::DWCAN_09},
    {63, Scrivo::DWCAN_10, NetID::DWCAN_10},
    {64, Scrivo::DWCAN_11, NetID::DWCAN_11},
    {65, Scrivo::DWCAN_12, NetID::DWCAN_12},
    {66, Scrivo::DWCAN_13, NetID::DWCAN_13},
    {67, Scrivo::DWCAN_14, NetID::DWCAN_14},
    {68, Scrivo::DWCAN_15, NetID::DWCAN_15},
    {69, Scrivo::DWCAN_16, NetID::DWCAN_16},
    {70, Scrivo::LIN_07, NetID::LIN_07},
    {71, Scrivo::LIN_08, NetID::LIN_08},
    {72, Scrivo::SPI_01, NetID::SPI_01},
    {73, Scrivo::SPI_02, NetID::SPI_02},
    {75, Scrivo::MDIO_01, NetID::MDIO_01},
    {76, Scrivo::MDIO_02, NetID::MDIO_02},
    {77, Scrivo::MDIO_03, NetID::MDIO_03},
    {78, Scrivo::MDIO_04, NetID::MDIO_04},
    {79, Scrivo::MDIO_05, NetID::MDIO_05},
    {80, Scrivo::MDIO_06, NetID::MDIO_06},
    {81, Scrivo::MDIO_07, NetID::MDIO_07},
    {82, Scrivo::MDIO_08, NetID::MDIO_08},
    {83, Scrivo::AE_13, NetID::AE_13},
    {84, Scrivo::AE_14, NetID::AE_14},
    {85, Scrivo::AE_15, NetID::AE_15},
    {86, Scrivo::AE_16, NetID::AE_16},
    {87, Scrivo::SPI_03, NetID::SPI_03},
    {88, Scrivo::SPI_04, NetID::SPI_04},
    {89, Scrivo::SPI_05, NetID::SPI_05},
    {90, Scrivo::SPI_06, NetID::SPI_06},
    {91, Scrivo::SPI_07, NetID::SPI_07},
    {92, Scrivo::SPI_08, NetID::SPI_08},
    {93, Scrivo::LIN_09, NetID::LIN_09},
    {94, Scrivo::LIN_10, NetID::LIN_10},
    {95, Scrivo::LIN_11, NetID::LIN_11},
    {96, Scrivo::LIN_12, NetID::LIN_12},
    {97, Scrivo::LIN_13, NetID::LIN_13},
    {98, Scrivo::LIN_14, NetID::LIN_14},
    {99, Scrivo::LIN_15, NetID::LIN_15},
    {100, Scrivo::LIN_16, NetID::LIN_16},
};

// The tables above turned into maps keyed by identifier, because the full sweep looks up each of
// them for 65536 values.
struct Expected {
	// Holds just the listed identifiers; ExpectedPlainType supplies the answer for the others.
	std::map<uint16_t, Type> plainTypes;
	std::map<uint16_t, std::string> names;
	// From identifier to index. The reverse direction is built separately where it is tested.
	std::map<uint16_t, uint8_t> scrivo;
};

// Builds the maps on the first call and returns the same object afterwards, so the sweep does not
// rebuild them for each identifier.
const Expected& ExpectedTables() {
	static const Expected expected = [] {
		Expected e;
		// Spreads each inclusive range into single entries: {534, 541} becomes eight CAN
		// identifiers. emplace keeps the first entry for a key, so an identifier listed under two
		// types would silently keep the earlier one.
		for (const auto& row : PlainTypes)
			for (auto [first, last] : row.ranges)
				for (uint32_t id = first; id <= last; id++)
					e.plainTypes.emplace(static_cast<uint16_t>(id), row.type);
		// ANY and INVALID have a null name and are left out, so looking them up ends in the
		// fallback name.
		for (const auto& named : NamedIds)
			if (named.name != nullptr)
				e.names.emplace(named.value, named.name);
		for (const auto& s : ScrivoIndices)
			e.scrivo.emplace(static_cast<uint16_t>(s.netid), s.index);
		return e;
	}();
	return expected;
}

// The plain reading: ANY and INVALID are Invalid, listed identifiers have their listed type, and
// the rest are Other. For example 43 is not listed and gives Other.
Type ExpectedPlainType(uint16_t id) {
	if (id == 0xFFFE || id == 0xFFFF)
		return Type::Invalid;
	const auto& types = ExpectedTables().plainTypes;
	const auto found = types.find(id);
	return found == types.end() ? Type::Other : found->second;
}

// Splits an identifier into slot and base. The ranges do not overlap, so the order of the tests
// does not matter. An identifier outside them has no slot and is its own base.
std::pair<VnetId, uint16_t> ExpectedVnet(uint16_t id) {
	// 100 and 200 stand for base 0 and lie just before the remapped ranges, so they need their own
	// tests.
	if (id == 100)
		return {VnetId::VNET_A, 0};
	if (id == 200)
		return {VnetId::VNET_B, 0};
	// These two ranges of 50 share one table: 124 takes Remap[23] = 0 and 240 takes Remap[39] =
	// 81. Some of the numbers, such as 240, are also named identifiers with a different plain
	// meaning.
	if (id >= 101 && id <= 150)
		return {VnetId::VNET_A, Remap[id - 101]};
	if (id >= 201 && id <= 250)
		return {VnetId::VNET_B, Remap[id - 201]};
	// Here the base is a simple offset. Each range spans 4096 values, so the bases run from 0 to
	// 4095, and 0x2200 + 534 gives VNET B with base 534.
	if (id >= 0x1200 && id <= 0x21FF)
		return {VnetId::VNET_A, static_cast<uint16_t>(id - 0x1200)};
	if (id >= 0x2200 && id <= 0x31FF)
		return {VnetId::VNET_B, static_cast<uint16_t>(id - 0x2200)};
	return {VnetId::None, id};
}

// Names follow the VNET reading, so 240 gets the name of base 81, "FlexRay 01B". The table name
// "Extended Command" is reached through 0x1200 + 240, whose base is 240 and is not split again.
std::string ExpectedName(uint16_t id) {
	const auto& names = ExpectedTables().names;
	const auto found = names.find(ExpectedVnet(id).second);
	return found == names.end() ? "Invalid Network" : found->second;
}

} // namespace

TEST(NetworkTest, EnumeratorsHaveTheirNumbers) {
	// Catches a row that was dropped from or added to the table, which the loop below could not
	// notice.
	EXPECT_EQ(std::size(NamedIds), 157u);
	for (const auto& named : NamedIds)
		EXPECT_EQ(static_cast<uint16_t>(named.netid), named.value) << named.value;
	// Compares the script enumerators with their numbers. The index is converted to int for the
	// failure text, because a uint8_t would print as a character.
	for (const auto& s : ScrivoIndices)
		EXPECT_EQ(static_cast<uint8_t>(s.scrivo), s.index) << int(s.index);
}

// Type, VNET reading, display name and script index of every 16-bit identifier, in both readings.
TEST(NetworkTest, EveryIdentifierAgreesWithTheTables) {
	const auto& scrivo = ExpectedTables().scrivo;
	// The counter is wider than the identifier on purpose: a uint16_t is at most 0xFFFF, so the
	// loop would not end.
	for (uint32_t value = 0; value <= 0xFFFF; value++) {
		const auto id = static_cast<uint16_t>(value);
		const auto netid = static_cast<NetID>(id);
		SCOPED_TRACE(testing::Message() << "NetID " << id);

		// The model's answer: base decides the type and name in the VNET reading, slot says which
		// VNET applies.
		const auto [slot, base] = ExpectedVnet(id);
		const auto plain = ExpectedPlainType(id);
		// For 240 the plain type is Internal and the expanded type is that of base 81, FlexRay.
		// The base goes through the plain lookup, so it is expanded once and no further.
		const auto expanded = slot == VnetId::None ? plain : ExpectedPlainType(base);

		// ASSERT and not EXPECT: the sweep stops at the first identifier that disagrees instead of
		// reporting thousands that share one cause.
		ASSERT_EQ(Network::GetTypeOfNetID(netid, false), plain);
		ASSERT_EQ(Network::GetTypeOfNetID(netid, true), expanded);
		ASSERT_EQ(Network::GetVnetAgnosticNetid(id), std::make_pair(slot, static_cast<NetID>(base)));
		// The name takes no reading as argument; it follows the VNET reading for each identifier.
		ASSERT_EQ(std::string(Network::GetDisplayNameOfNetID(netid)), ExpectedName(id));

		// Looked up by the identifier itself and not by its base, so VNET forms without a row of
		// their own have no index.
		const auto index = scrivo.find(id);
		const auto expectedScrivo =
		    index == scrivo.end() ? std::nullopt : std::optional<Scrivo>(static_cast<Scrivo>(index->second));
		ASSERT_EQ(Network::GetScrivoNetworkFromNetID(netid), expectedScrivo);

		// The constructor with one argument uses the VNET reading. The identifier it was given is
		// kept unchanged beside the values derived from it.
		const Network expandedNetwork(netid);
		ASSERT_EQ(expandedNetwork.getNetID(), netid);
		ASSERT_EQ(expandedNetwork.getType(), expanded);
		ASSERT_EQ(expandedNetwork.getVnetId(), slot);
		ASSERT_EQ(expandedNetwork.getVnetAgnosticNetid(), static_cast<NetID>(base));

		// In the plain reading no slot is reported and the base equals the identifier, even for
		// numbers such as 101 that have a VNET form.
		const Network plainNetwork(netid, false);
		ASSERT_EQ(plainNetwork.getNetID(), netid);
		ASSERT_EQ(plainNetwork.getType(), plain);
		ASSERT_EQ(plainNetwork.getVnetId(), VnetId::None);
		ASSERT_EQ(plainNetwork.getVnetAgnosticNetid(), netid);
	}
}

// Log records store the index; reading it back must give the NetID the index was made from.
TEST(NetworkTest, EveryScrivoIndexReadsBackToItsNetID) {
	// Built from the same rows as the forward map but keyed by index, so the two directions are
	// checked against one source.
	std::map<uint8_t, NetID> byIndex;
	for (const auto& s : ScrivoIndices)
		byIndex.emplace(s.index, s.netid);
	// All 256 byte values are tried, including those without a network, which must give INVALID.
	// The counter is wider than a byte, since a uint8_t would wrap at 255 and loop forever.
	for (unsigned index = 0; index <= 0xFF; index++) {
		const auto found = byIndex.find(static_cast<uint8_t>(index));
		const NetID expected = found == byIndex.end() ? NetID::INVALID : found->second;
		EXPECT_EQ(Network::GetNetIDFromScrivoNetwork(static_cast<uint8_t>(index)), expected) << index;
	}
	// The gap in the middle and the first value past the end, stated without the table.
	EXPECT_EQ(Network::GetNetIDFromScrivoNetwork(74), NetID::INVALID);
	EXPECT_EQ(Network::GetNetIDFromScrivoNetwork(101), NetID::INVALID);
}

// Fixed points that do not lean on the tables above.
TEST(NetworkTest, ReadingsOfChosenIdentifiers) {
	// One identifier in one reading with the type, slot and base it must give.
	struct Case {
		uint16_t id;
		bool expand;
		Type type;
		VnetId slot;
		uint16_t base;
	};
	// Several rows sit on the edges of the ranges: 0x11FF and 0x3200 are just outside them, and
	// 0x1200 + 4095 is the last value of VNET A. 0x1200 + 150 must stay at base 150: expanding
	// again would turn 150 into 99. The rows 221 to 244 are identifiers with a plain meaning of
	// their own that the VNET reading replaces, while 187 lies between the remapped ranges and
	// reads the same both ways.
	const Case cases[] = {
	    {240, true, Type::FlexRay, VnetId::VNET_B, 81}, // EXTENDED_COMMAND is also VNET B of FLEXRAY_01B
	    {240, false, Type::Internal, VnetId::None, 240},
	    {101, true, Type::CAN, VnetId::VNET_A, 1},
	    {101, false, Type::Other, VnetId::None, 101},
	    {124, true, Type::Internal, VnetId::VNET_A, 0},
	    {221, true, Type::LIN, VnetId::VNET_B, 48},
	    {224, true, Type::Internal, VnetId::VNET_B, 0},
	    {239, true, Type::SWCAN, VnetId::VNET_B, 68},
	    {242, true, Type::FlexRay, VnetId::VNET_B, 83},
	    {243, true, Type::LIN, VnetId::VNET_B, 84},
	    {244, true, Type::Ethernet, VnetId::VNET_B, 93},
	    {187, true, Type::Internal, VnetId::None, 187},
	    {187, false, Type::Internal, VnetId::None, 187},
	    {0x2200 + 534, true, Type::CAN, VnetId::VNET_B, 534},
	    {0x1200 + 4095, true, Type::Other, VnetId::VNET_A, 4095},
	    {0x1200 + 221, true, Type::Internal, VnetId::VNET_A, 221}, // the base is not expanded again
	    {0x1200 + 150, true, Type::Other, VnetId::VNET_A, 150},
	    {0x11FF, true, Type::Other, VnetId::None, 0x11FF},
	    {0x3200, true, Type::Other, VnetId::None, 0x3200},
	    {43, true, Type::Other, VnetId::None, 43},
	    {0xFFFE, true, Type::Invalid, VnetId::None, 0xFFFE},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << "NetID " << c.id << (c.expand ? " expanded" : " plain"));
		// The second argument selects the reading, so 240 and 101 each appear twice with different
		// results.
		const Network network(static_cast<NetID>(c.id), c.expand);
		EXPECT_EQ(network.getType(), c.type);
		EXPECT_EQ(network.getVnetId(), c.slot);
		EXPECT_EQ(network.getVnetAgnosticNetid(), static_cast<NetID>(c.base));
	}

	// 100, 124, 200 and 224 have base 0 and so share one name. 43, 51, 89 and 571 are numbers
	// without a name, and ANY and INVALID get the same fallback text.
	const std::pair<uint16_t, const char*> names[] = {
	    {100, "Arvex"},
	    {124, "Arvex"},
	    {200, "Arvex"},
	    {224, "Arvex"},
	    {240, "FlexRay 01B"},
	    {0x1200 + 221, "Aerlo Command"},
	    {0x2200 + 570, "LIN 16"},
	    {43, "Invalid Network"},
	    {51, "Invalid Network"},
	    {89, "Invalid Network"},
	    {571, "Invalid Network"},
	    {0xFFFE, "Invalid Network"},
	    {0xFFFF, "Invalid Network"},
	};
	for (const auto& [id, name] : names)
		EXPECT_STREQ(Network::GetDisplayNameOfNetID(static_cast<NetID>(id)), name) << id;

	EXPECT_EQ(Network::GetScrivoNetworkFromNetID(NetID::FLEXRAY_01A), Scrivo::FLEXRAY_01A);
	// Checks the number itself, because comparing enumerators would still pass if both were
	// renumbered together.
	EXPECT_EQ(static_cast<int>(*Network::GetScrivoNetworkFromNetID(NetID::FLEXRAY_01A)), 20);
	// 0x1201 is VNET A with base 1, which is DWCAN_01. That network has an index, but its VNET
	// form gives none.
	EXPECT_EQ(Network::GetScrivoNetworkFromNetID(static_cast<NetID>(0x1201)), std::nullopt);
	EXPECT_EQ(Network::GetScrivoNetworkFromNetID(NetID::INVALID), std::nullopt);
}

TEST(NetworkTest, DefaultIsInvalidAndEqualityComparesTheIdentifierOnly) {
	const Network none;
	EXPECT_EQ(none.getNetID(), NetID::INVALID);
	EXPECT_EQ(none.getType(), Type::Invalid);
	EXPECT_EQ(none.getVnetAgnosticNetid(), NetID::INVALID);
	EXPECT_EQ(none.getVnetId(), VnetId::None);
	EXPECT_EQ(none, Network(NetID::INVALID));
	// ANY is a wildcard for filters and no network, so it shares the type Invalid with the default
	// value.
	EXPECT_EQ(Network(NetID::ANY).getType(), Type::Invalid);

	const Network expanded(NetID::EXTENDED_COMMAND, true);
	const Network plain(NetID::EXTENDED_COMMAND, false);
	// Makes sure the two objects really differ, or the equality below would show nothing.
	ASSERT_NE(expanded.getType(), plain.getType());
	// The reading is not part of the comparison, so equal networks can still report different
	// types. Code that depends on the type must not infer it from equality.
	EXPECT_EQ(expanded, plain);
	// Sharing a base is not enough: 240 expands to base 81, yet it is not equal to the network
	// with identifier 81.
	EXPECT_NE(expanded, Network(NetID::FLEXRAY_01B));
	EXPECT_EQ(Network(NetID::DWCAN_01), NetID::DWCAN_01);

	Network changed(NetID::DWCAN_01);
	// Setting a value must work out type, slot and base anew; here the type happens to stay CAN
	// while the slot changes from None to VNET B.
	changed.setValue(static_cast<NetID>(0x2200 + 534), true);
	EXPECT_EQ(changed.getType(), Type::CAN);
	EXPECT_EQ(changed.getVnetId(), VnetId::VNET_B);
	// The same identifier in the plain reading: the slot and base of the previous call must not
	// remain. 0x2200 + 534 is not a listed identifier, so its type becomes Other.
	changed.setValue(static_cast<NetID>(0x2200 + 534), false);
	EXPECT_EQ(changed.getType(), Type::Other);
	EXPECT_EQ(changed.getVnetId(), VnetId::None);
	EXPECT_EQ(changed.getVnetAgnosticNetid(), static_cast<NetID>(0x2200 + 534));
}
