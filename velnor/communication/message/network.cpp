/*
 * Answers what a network identifier stands for: its kind, display name, script-engine index and,
 * for a VNET form, the slot and the physical network behind it. The hand-written rows are spread
 * at compile time into two lookup tables, one by identifier and one by script-engine index. There
 * are two readings of a number: the plain one uses it as it is, the expanded one first passes it
 * through GetVnetAgnosticNetid. Numbers such as 101 to 150 can mean different things in each, so
 * callers must know which reading they want. setValue stores the outcome of the chosen reading in
 * a Network.
 */
#include "velnor/communication/message/network.h"

#include <array>
#include <cstddef>
#include <tuple>

namespace velnor {

namespace {

using NetID = Network::NetID;
using Type = Network::Type;
using Scrivo = Network::Scrivo;
using VnetId = Network::VnetId;

// Shared by the table's empty entries and by name lookups past the table, so a caller gets a
// printable string, never null.
constexpr const char* InvalidNetworkName = "Invalid Network";
// Highest identifier of the plain identifier space; above it only VNET forms and the two special values remain.
constexpr uint16_t LastPlainNetID = 570;

// Field order matters: the rows below are brace-initialised by position. The name must not be
// null, which RowsAreUniqueAndPlain enforces; scrivo is empty for a network without a
// script-engine index, and GetScrivoNetworkFromNetID then returns nullopt.
struct NetworkRow {
	NetID netid;
	Type type;
	const char* name;
	std::optional<Scrivo> scrivo;
};

// Every named identifier of the plain space, with its plain kind, its display name and its script-engine index.
// Identifiers not listed are of kind Other and named "Invalid Network".
constexpr NetworkRow NetworkRows[] = {
    {NetID::ARVEX, Type::Internal, "Arvex", Scrivo::ARVEX},
    {NetID::DWCAN_01, Type::CAN, "DW CAN 01", Scrivo::DWCAN_01},
    {NetID::DWCAN_08, Type::CAN, "DW CAN 08", Scrivo::DWCAN_08},
    {NetID::SWCAN_01, Type::SWCAN, "SW CAN 01", Scrivo::SWCAN_01},
    {NetID::LSFTCAN_01, Type::LSFTCAN, "LSFT CAN 01", Scrivo::LSFTCAN_01},
    {NetID::FORD_SCP, Type::Other, "FordSCP", std::nullopt},
    {NetID::J1708, Type::Other, "J1708", Scrivo::J1708},
    {NetID::AUX, Type::Other, "Aux", std::nullopt},
    {NetID::J1850_VPW, Type::Other, "J1850 VPW", Scrivo::J1850_VPW},
    {NetID::ISO9141_01, Type::ISO9141, "ISO 9141 01", Scrivo::ISO9141_01},
    {NetID::DISK_DATA, Type::Internal, "Disk Data", std::nullopt},
    {NetID::MAIN51, Type::Internal, "Main51", std::nullopt},
    {NetID::VASK, Type::Internal, "VASK", std::nullopt},
    {NetID::SCI, Type::Other, "SCI", std::nullopt},
    {NetID::ISO9141_02, Type::ISO9141, "ISO 9141 02", Scrivo::ISO9141_02},
    {NetID::ISO14230, Type::Other, "ISO 14230", std::nullopt},
    {NetID::LIN_01, Type::LIN, "LIN 01", Scrivo::LIN_01},
    {NetID::AE_01, Type::AutomotiveEthernet, "AE 01", Scrivo::AE_01},
    {NetID::AE_02, Type::AutomotiveEthernet, "AE 02", Scrivo::AE_02},
    {NetID::AE_03, Type::AutomotiveEthernet, "AE 03", Scrivo::AE_03},
    {NetID::VASK_EXT_MEMORYREAD, Type::Other, "VASK_EXT_MEMORYREAD", std::nullopt},
    {NetID::VASK_INT_MEMORYREAD, Type::Internal, "VASK_INT_MEMORYREAD", std::nullopt},
    {NetID::VASK_DFLASH_READ, Type::Other, "VASK_DFLASH_READ", std::nullopt},
    {NetID::TESK_MEMORY_SD_READ, Type::Internal, "TeskMemorySDRead", std::nullopt},
    {NetID::CAN_ERRBITS, Type::Other, "CAN_ERRBITS", std::nullopt},
    {NetID::TESK_MEMORY_WRITE_DONE, Type::Internal, "TeskMemoryWriteDone", std::nullopt},
    {NetID::VASK_WAVE_CAN1_LOGICAL, Type::Other, "VASK_WAVE_CAN1_LOGICAL", std::nullopt},
    {NetID::VASK_WAVE_CAN2_LOGICAL, Type::Other, "VASK_WAVE_CAN2_LOGICAL", std::nullopt},
    {NetID::VASK_WAVE_LIN1_LOGICAL, Type::Other, "VASK_WAVE_LIN1_LOGICAL", std::nullopt},
    {NetID::VASK_WAVE_LIN2_LOGICAL, Type::Other, "VASK_WAVE_LIN2_LOGICAL", std::nullopt},
    {NetID::VASK_WAVE_LIN1_ANALOG, Type::Other, "VASK_WAVE_LIN1_ANALOG", std::nullopt},
    {NetID::VASK_WAVE_LIN2_ANALOG, Type::Other, "VASK_WAVE_LIN2_ANALOG", std::nullopt},
    {NetID::VASK_WAVE_MISC_ANALOG, Type::Other, "VASK_WAVE_MISC_ANALOG", std::nullopt},
    {NetID::VASK_WAVE_MISCDIO2_LOGICAL, Type::Other, "VASK_WAVE_MISCDIO2_LOGICAL", std::nullopt},
    {NetID::VASK_NETWORK_COM_ENABLE_EX, Type::Other, "VASK_NETWORK_COM_ENABLE_EX", std::nullopt},
    {NetID::VASK_ARVEX_NETWORK, Type::Other, "VASK_ARVEX_NETWORK", std::nullopt},
    {NetID::VASK_READ_BAUD_SETTINGS, Type::Other, "VASK_READ_BAUD_SETTINGS", std::nullopt},
    {NetID::VASK_OLDFORMAT, Type::Internal, "VASK_OLDFORMAT", std::nullopt},
    {NetID::VASK_SCOPE_CAPTURE, Type::Other, "VASK_SCOPE_CAPTURE", std::nullopt},
    {NetID::VASK_HARDWARE_EXCEP, Type::Other, "VASK_HARDWARE_EXCEP", std::nullopt},
    {NetID::VASK_GET_RTC, Type::Internal, "VASK_GET_RTC", std::nullopt},
    {NetID::ISO9141_03, Type::ISO9141, "ISO 9141 03", Scrivo::ISO9141_03},
    {NetID::DWCAN_02, Type::CAN, "DW CAN 02", Scrivo::DWCAN_02},
    {NetID::DWCAN_03, Type::CAN, "DW CAN 03", Scrivo::DWCAN_03},
    {NetID::AE_04, Type::AutomotiveEthernet, "AE 04", Scrivo::AE_04},
    {NetID::AE_05, Type::AutomotiveEthernet, "AE 05", Scrivo::AE_05},
    {NetID::ISO9141_04, Type::ISO9141, "ISO 9141 04", Scrivo::ISO9141_04},
    {NetID::LIN_02, Type::LIN, "LIN 02", Scrivo::LIN_02},
    {NetID::LIN_03, Type::LIN, "LIN 03", Scrivo::LIN_03},
    {NetID::LIN_04, Type::LIN, "LIN 04", Scrivo::LIN_04},
    {NetID::APP_ERROR, Type::Internal, "App Error", std::nullopt},
    {NetID::CGI, Type::Other, "CGI", Scrivo::CGI},
    {NetID::RESET_STATUS, Type::Internal, "Reset Status", std::nullopt},
    {NetID::FB_STATUS, Type::Other, "FB Status", std::nullopt},
    {NetID::APP_SIGNAL_STATUS, Type::Other, "App Signal Status", std::nullopt},
    {NetID::READ_DATALINK_CM_TX_MSG, Type::Other, "Read Datalink Cm Tx Msg", std::nullopt},
    {NetID::READ_DATALINK_CM_RX_MSG, Type::Other, "Read Datalink Cm Rx Msg", std::nullopt},
    {NetID::LOGGING_OVERFLOW, Type::Other, "Logging Overflow", std::nullopt},
    {NetID::READ_SETTINGS, Type::Internal, "Read Settings", std::nullopt},
    {NetID::DWCAN_04, Type::CAN, "DW CAN 04", Scrivo::DWCAN_04},
    {NetID::DWCAN_05, Type::CAN, "DW CAN 05", Scrivo::DWCAN_05},
    {NetID::RS232, Type::Other, "RS232", std::nullopt},
    {NetID::UART_01, Type::Other, "UART 01", Scrivo::UART_01},
    {NetID::UART_02, Type::Other, "UART 02", Scrivo::UART_02},
    {NetID::UART_03, Type::Other, "UART 03", std::nullopt},
    {NetID::UART_04, Type::Other, "UART 04", std::nullopt},
    {NetID::SWCAN_02, Type::SWCAN, "SW CAN 02", Scrivo::SWCAN_02},
    {NetID::ETHERNET_DAQ, Type::Ethernet, "Ethernet DAQ", Scrivo::ETHERNET_DAQ},
    {NetID::DATA_TO_HOST, Type::Internal, "Data To Host", std::nullopt},
    {NetID::TEXTAPI_TO_HOST, Type::Other, "TextAPI To Host", std::nullopt},
    {NetID::SPI_01, Type::SPI, "SPI 01", Scrivo::SPI_01},
    {NetID::AE_06, Type::AutomotiveEthernet, "AE 06", Scrivo::AE_06},
    {NetID::VASK_VBAT, Type::Other, "Vask VBat", std::nullopt},
    {NetID::AE_07, Type::AutomotiveEthernet, "AE 07", Scrivo::AE_07},
    {NetID::AE_08, Type::AutomotiveEthernet, "AE 08", Scrivo::AE_08},
    {NetID::AE_09, Type::AutomotiveEthernet, "AE 09", Scrivo::AE_09},
    {NetID::AE_10, Type::AutomotiveEthernet, "AE 10", Scrivo::AE_10},
    {NetID::AE_11, Type::AutomotiveEthernet, "AE 11", Scrivo::AE_11},
    {NetID::FLEXRAY_01A, Type::FlexRay, "FlexRay 01A", Scrivo::FLEXRAY_01A},
    {NetID::FLEXRAY_01B, Type::FlexRay, "FlexRay 01B", Scrivo::FLEXRAY_01B},
    {NetID::FLEXRAY_02A, Type::FlexRay, "FlexRay 02A", Scrivo::FLEXRAY_02A},
    {NetID::FLEXRAY_02B, Type::FlexRay, "FlexRay 02B", Scrivo::FLEXRAY_02B},
    {NetID::LIN_05, Type::LIN, "LIN 05", Scrivo::LIN_05},
    {NetID::FLEXRAY_01, Type::FlexRay, "FlexRay 01", Scrivo::FLEXRAY_01},
    {NetID::FLEXRAY_02, Type::FlexRay, "FlexRay 02", Scrivo::FLEXRAY_02},
    {NetID::AE_12, Type::AutomotiveEthernet, "AE 12", Scrivo::AE_12},
    {NetID::I2C_01, Type::I2C, "I2C 01", Scrivo::I2C_01},
    {NetID::MOST_25, Type::MOST, "MOST 25", Scrivo::MOST_25},
    {NetID::MOST_50, Type::MOST, "MOST 50", Scrivo::MOST_50},
    {NetID::MOST_150, Type::MOST, "MOST 150", std::nullopt},
    {NetID::ETHERNET_01, Type::Ethernet, "Ethernet 01", Scrivo::ETHERNET_01},
    {NetID::GMFSA, Type::Other, "GMFSA", std::nullopt},
    {NetID::TCP, Type::Other, "TCP", Scrivo::TCP},
    {NetID::DWCAN_06, Type::CAN, "DW CAN 06", Scrivo::DWCAN_06},
    {NetID::DWCAN_07, Type::CAN, "DW CAN 07", Scrivo::DWCAN_07},
    {NetID::LIN_06, Type::LIN, "LIN 06", Scrivo::LIN_06},
    {NetID::LSFTCAN_02, Type::LSFTCAN, "LSFT CAN 02", Scrivo::LSFTCAN_02},
    {NetID::LOGICAL_DISK_INFORMATION, Type::Internal, "Logical Disk Information", std::nullopt},
    {NetID::AERLO_COMMAND, Type::Internal, "Aerlo Command", std::nullopt},
    {NetID::SCRIPT_STATUS, Type::Internal, "Script Status", std::nullopt},
    {NetID::ETHERNET_PHY_REGISTER_CONTROL, Type::Internal, "Ethernet PHY Register Control", std::nullopt},
    {NetID::EXTENDED_COMMAND, Type::Internal, "Extended Command", std::nullopt},
    {NetID::EXTENDED_DATA, Type::Internal, "Extended Data", std::nullopt},
    {NetID::FLEXRAY_CONTROL, Type::Internal, "FlexRay Control", std::nullopt},
    {NetID::SCRIVO_PRELOAD, Type::Internal, "Scrivo PreLoad", std::nullopt},
    {NetID::HW_COM_LATENCY_TEST, Type::Other, "HW COM Latency Test", std::nullopt},
    {NetID::DEVICE_STATUS, Type::Internal, "Device Status", std::nullopt},
    {NetID::UDP, Type::Other, "UDP", Scrivo::UDP},
    {NetID::FORWARDED_MESSAGE, Type::Other, "Forwarded Message", Scrivo::FORWARDED_MESSAGE},
    {NetID::I2C_02, Type::I2C, "I2C 02", Scrivo::I2C_02},
    {NetID::I2C_03, Type::I2C, "I2C 03", Scrivo::I2C_03},
    {NetID::I2C_04, Type::I2C, "I2C 04", Scrivo::I2C_04},
    {NetID::ETHERNET_02, Type::Ethernet, "Ethernet 02", Scrivo::ETHERNET_02},
    {NetID::ETHERNET_TX_WRAP, Type::Ethernet, "Ethernet TX Wrap", std::nullopt},
    {NetID::A2B_01, Type::A2B, "A2B 01", Scrivo::A2B_01},
    {NetID::A2B_02, Type::A2B, "A2B 02", Scrivo::A2B_02},
    {NetID::ETHERNET_03, Type::Ethernet, "Ethernet 03", Scrivo::ETHERNET_03},
    {NetID::WBMS_01, Type::Other, "WBMS 01", Scrivo::WBMS_01},
    {NetID::DWCAN_09, Type::CAN, "DW CAN 09", Scrivo::DWCAN_09},
    {NetID::DWCAN_10, Type::CAN, "DW CAN 10", Scrivo::DWCAN_10},
    {NetID::DWCAN_11, Type::CAN, "DW CAN 11", Scrivo::DWCAN_11},
    {NetID::DWCAN_12, Type::CAN, "DW CAN 12", Scrivo::DWCAN_12},
    {NetID::DWCAN_13, Type::CAN, "DW CAN 13", Scrivo::DWCAN_13},
    {NetID::DWCAN_14, Type::CAN, "DW CAN 14", Scrivo::DWCAN_14},
    {NetID::DWCAN_15, Type::CAN, "DW CAN 15", Scrivo::DWCAN_15},
    {NetID::DWCAN_16, Type::CAN, "DW CAN 16", Scrivo::DWCAN_16},
    {NetID::LIN_07, Type::LIN, "LIN 07", Scrivo::LIN_07},
    {NetID::LIN_08, Type::LIN, "LIN 08", Scrivo::LIN_08},
    {NetID::SPI_02, Type::SPI, "SPI 02", Scrivo::SPI_02},
    {NetID::MDIO_01, Type::MDIO, "MDIO 01", Scrivo::MDIO_01},
    {NetID::MDIO_02, Type::MDIO, "MDIO 02", Scrivo::MDIO_02},
    {NetID::MDIO_03, Type::MDIO, "MDIO 03", Scrivo::MDIO_03},
    {NetID::MDIO_04, Type::MDIO, "MDIO 04", Scrivo::MDIO_04},
    {NetID::MDIO_05, Type::MDIO, "MDIO 05", Scrivo::MDIO_05},
    {NetID::MDIO_06, Type::MDIO, "MDIO 06", Scrivo::MDIO_06},
    {NetID::MDIO_07, Type::MDIO, "MDIO 07", Scrivo::MDIO_07},
    {NetID::MDIO_08, Type::MDIO, "MDIO 08", Scrivo::MDIO_08},
    {NetID::AE_13, Type::AutomotiveEthernet, "AE 13", Scrivo::AE_13},
    {NetID::AE_14, Type::AutomotiveEthernet, "AE 14", Scrivo::AE_14},
    {NetID::AE_15, Type::AutomotiveEthernet, "AE 15", Scrivo::AE_15},
    {NetID::AE_16, Type::AutomotiveEthernet, "AE 16", Scrivo::AE_16},
    {NetID::SPI_03, Type::SPI, "SPI 03", Scrivo::SPI_03},
    {NetID::SPI_04, Type::SPI, "SPI 04", Scrivo::SPI_04},
    {NetID::SPI_05, Type::SPI, "SPI 05", Scrivo::SPI_05},
    {NetID::SPI_06, Type::SPI, "SPI 06", Scrivo::SPI_06},
    {NetID::SPI_07, Type::SPI, "SPI 07", Scrivo::SPI_07},
    {NetID::SPI_08, Type::SPI, "SPI 08", Scrivo::SPI_08},
    {NetID::LIN_09, Type::LIN, "LIN 09", Scrivo::LIN_09},
    {NetID::LIN_10, Type::LIN, "LIN 10", Scrivo::LIN_10},
    {NetID::LIN_11, Type::LIN, "LIN 11", Scrivo::LIN_11},
    {NetID::LIN_12, Type::LIN, "LIN 12", Scrivo::LIN_12},
    {NetID::LIN_13, Type::LIN, "LIN 13", Scrivo::LIN_13},
    {NetID::LIN_14, Type::LIN, "LIN 14", Scrivo::LIN_14},
    {NetID::LIN_15, Type::LIN, "LIN 15", Scrivo::LIN_15},
    {NetID::LIN_16, Type::LIN, "LIN 16", Scrivo::LIN_16},
};

// Physical networks behind the VNET identifiers 101..150 (VNET A) and 201..250 (VNET B), by offset.
constexpr NetID VnetRemap[50] = {
    NetID::DWCAN_01,    NetID::DWCAN_08,    NetID::SWCAN_01,    NetID::LSFTCAN_01,  NetID::FORD_SCP,
    NetID::J1708,       NetID::AUX,         NetID::J1850_VPW,   NetID::ISO9141_01,  NetID::DISK_DATA,
    NetID::MAIN51,      NetID::VASK,        NetID::SCI,         NetID::ISO9141_02,  NetID::ISO14230,
    NetID::LIN_01,      NetID::ISO9141_03,  NetID::DWCAN_02,    NetID::DWCAN_03,    NetID::ISO9141_04,
    NetID::LIN_02,      NetID::LIN_03,      NetID::LIN_04,      NetID::ARVEX,       NetID::CGI,
    NetID::I2C_01,      NetID::SPI_01,      NetID::FLEXRAY_01A, NetID::MOST_25,     NetID::MOST_50,
    NetID::MOST_150,    NetID::DWCAN_04,    NetID::DWCAN_05,    NetID::RS232,       NetID::UART_01,
    NetID::UART_02,     NetID::UART_03,     NetID::UART_04,     NetID::SWCAN_02,    NetID::FLEXRAY_01B,
    NetID::FLEXRAY_02A, NetID::FLEXRAY_02B, NetID::LIN_05,      NetID::ETHERNET_01, NetID::ETHERNET_DAQ,
    NetID::APP_ERROR,   NetID::DWCAN_06,    NetID::DWCAN_07,    NetID::LIN_06,      NetID::LSFTCAN_02,
};

// One slot of NetworkTable, without the identifier because the position gives it. The defaults are
// what an identifier without a row reports: kind Other, the invalid name and no script-engine
// index.
struct NetworkEntry {
	Type type = Type::Other;
	const char* name = InvalidNetworkName;
	std::optional<Scrivo> scrivo;
};

// The rows spread over the whole plain space, so that every lookup is one array read.
constexpr auto NetworkTable = [] {
	// The size is LastPlainNetID + 1, 571 entries for 0 to 570, so the last identifier itself has
	// a slot. A row above that would index past the array, which does not compile in a constant
	// expression; raise LastPlainNetID when adding a higher identifier.
	std::array<NetworkEntry, LastPlainNetID + 1> table{};
	// Two rows with one identifier would silently leave the later one here; the static_assert
	// further down rules that out.
	for (const auto& row : NetworkRows)
		table[static_cast<uint16_t>(row.netid)] = {row.type, row.name, row.scrivo};
	return table;
}();

// Highest index NetIDByScrivo covers; a row with a larger one would stop the build, and
// GetNetIDFromScrivoNetwork answers INVALID above it.
constexpr uint8_t LastScrivoIndex = 100;

// The inverse of the rows' script-engine indexes, for log records that store the index.
constexpr auto NetIDByScrivo = [] {
	std::array<NetID, LastScrivoIndex + 1> table{};
	// Value-initialised entries would hold identifier 0 and could not be told from a real result;
	// INVALID marks the indexes that no row claims.
	table.fill(NetID::INVALID);
	// If two rows share an index the later one wins here, while GetScrivoNetworkFromNetID still
	// gives that index for both, so the round trip needs unique indexes.
	for (const auto& row : NetworkRows)
		if (row.scrivo)
			table[static_cast<uint8_t>(*row.scrivo)] = row.netid;
	return table;
}();

// Checks the rows while compiling: an identifier must fit the table, must not appear twice and
// must have a name. The seen array has one flag per plain identifier.
consteval bool RowsAreUniqueAndPlain() {
	std::array<bool, LastPlainNetID + 1> seen{};
	for (const auto& row : NetworkRows) {
		const auto id = static_cast<uint16_t>(row.netid);
		// The range test comes first because it guards seen[id].
		if (id > LastPlainNetID || seen[id] || row.name == nullptr)
			return false;
		seen[id] = true;
	}
	return true;
}
static_assert(RowsAreUniqueAndPlain(), "each plain identifier has at most one row");

// Bases of the short VNET forms. The base itself stands for ARVEX and the remap table starts one
// above it, so VNET A covers 100 to 150 and VNET B 200 to 250.
constexpr uint16_t VnetAFirst = 100;
constexpr uint16_t VnetBFirst = 200;
// VnetRemap is declared with 50 entries; a shorter list would be filled up with identifier 0, so
// this size does not follow the number of names written.
constexpr uint16_t VnetRemapSize = std::size(VnetRemap);
// Bases of the wide VNET forms, each 0x1000 identifiers long: VNET A runs from 0x1200 to 0x21FF
// and VNET B from 0x2200 to 0x31FF, so the two touch but do not overlap.
constexpr uint16_t WideVnetAFirst = 0x1200;
constexpr uint16_t WideVnetBFirst = 0x2200;
constexpr uint16_t WideVnetSize = 0x1000;

// Kind of an identifier taken as it is, with no VNET decoding. Above the table, ANY and INVALID
// are of kind Invalid and everything else is Other; a wide VNET number such as 0x1201 is therefore
// Other here and needs expansion to get the kind of its base.
Type PlainTypeOf(uint16_t id) {
	if (id <= LastPlainNetID)
		return NetworkTable[id].type;
	if (id == static_cast<uint16_t>(NetID::ANY) || id == static_cast<uint16_t>(NetID::INVALID))
		return Type::Invalid;
	return Type::Other;
}

} // namespace

// The two readings of one number: 101 read plainly gets the kind stored for 101, while expanded it
// is VNET A of DWCAN_01 and gets CAN. The MessageFilter constructor for a NetID relies on the
// plain reading.
Network::Type Network::GetTypeOfNetID(NetID netid, bool expandVnet) {
	const auto id = static_cast<uint16_t>(netid);
	if (!expandVnet)
		return PlainTypeOf(id);
	const auto [slot, base] = GetVnetAgnosticNetid(id);
	if (slot == VnetId::None)
		return PlainTypeOf(id);
	// The base of a VNET form is read plainly: 0x1200 + 221 is the internal channel 221, not VNET B of LIN 02.
	return PlainTypeOf(static_cast<uint16_t>(base));
}

// Splits an identifier into VNET slot and base network. The short forms go through VnetRemap, the
// wide forms by subtraction; a number in neither comes back unchanged with slot None, as do the
// gaps from 151 to 199 and from 251 up to the wide range.
std::pair<Network::VnetId, Network::NetID> Network::GetVnetAgnosticNetid(uint16_t netid) {
	// 100 and 200 stand for the ARVEX network, like offset 23 of the remap table.
	if (netid == VnetAFirst)
		return {VnetId::VNET_A, NetID::ARVEX};
	if (netid == VnetBFirst)
		return {VnetId::VNET_B, NetID::ARVEX};
	// The extra 1 aligns 101 with entry 0: 118 gives entry 17, DWCAN_02, and 150 gives entry 49,
	// LSFTCAN_02.
	if (netid > VnetAFirst && netid <= VnetAFirst + VnetRemapSize)
		return {VnetId::VNET_A, VnetRemap[netid - VnetAFirst - 1]};
	if (netid > VnetBFirst && netid <= VnetBFirst + VnetRemapSize)
		return {VnetId::VNET_B, VnetRemap[netid - VnetBFirst - 1]};
	// The base is neither remapped nor checked against the table: 0x1200 + 600 gives base 600,
	// which has kind Other and the invalid name.
	if (netid >= WideVnetAFirst && netid < WideVnetAFirst + WideVnetSize)
		return {VnetId::VNET_A, static_cast<NetID>(netid - WideVnetAFirst)};
	if (netid >= WideVnetBFirst && netid < WideVnetBFirst + WideVnetSize)
		return {VnetId::VNET_B, static_cast<NetID>(netid - WideVnetBFirst)};
	return {VnetId::None, static_cast<NetID>(netid)};
}

// Takes the number plainly, so a wide VNET form lies above the table and gives nullopt; to get the
// index of the network behind it, pass the base from GetVnetAgnosticNetid.
std::optional<Network::Scrivo> Network::GetScrivoNetworkFromNetID(NetID netid) {
	const auto id = static_cast<uint16_t>(netid);
	if (id > LastPlainNetID)
		return std::nullopt;
	return NetworkTable[id].scrivo;
}

Network::NetID Network::GetNetIDFromScrivoNetwork(uint8_t index) {
	// The parameter can reach 255 but the table ends at 100, so this guards the array read.
	if (index > LastScrivoIndex)
		return NetID::INVALID;
	// Still INVALID for an index within range that no row carries.
	return NetIDByScrivo[index];
}

// VNET forms are decoded first, so DWCAN_01, 101 and 201 are all named DW CAN 01 and the name does
// not tell the slot. The string is static and must not be freed.
const char* Network::GetDisplayNameOfNetID(NetID netid) {
	const auto base = static_cast<uint16_t>(GetVnetAgnosticNetid(static_cast<uint16_t>(netid)).second);
	// Catches numbers above the plain space and wide forms whose base is above 570; the check also
	// keeps the array read in bounds.
	if (base > LastPlainNetID)
		return InvalidNetworkName;
	return NetworkTable[base].name;
}

// Sets the four members together so that they agree: value keeps the number as given, the rest
// depend on the reading. With expansion, 101 becomes type CAN, slot VNET_A and agnostic value
// DWCAN_01; without it, the slot is None and the agnostic value is 101 itself.
void Network::setValue(NetID netid, bool expandVnet) {
	value = netid;
	if (expandVnet) {
		type = GetTypeOfNetID(netid, true);
		// The tie order follows the returned pair: slot first, then base.
		std::tie(vnetId, vnetAgnosticValue) = GetVnetAgnosticNetid(static_cast<uint16_t>(netid));
	} else {
		type = GetTypeOfNetID(netid, false);
		vnetAgnosticValue = netid;
		vnetId = VnetId::None;
	}
}

} // namespace velnor
