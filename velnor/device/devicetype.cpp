/*
 * Maps a device type to the product name shown for it, through one switch over constant strings.
 */
#include "velnor/device/devicetype.h"

namespace velnor {

// The returned pointer refers to a string literal, so it stays valid for the whole program and
// must not be freed or written to.
const char* DeviceType::GetGenericProductName(Enum type) {
	// There is no default label, which lets compilers that check enum switches point out an
	// enumerator without a name. A new type needs its own case here, or it gets the fallback
	// below.
	switch (type) {
		case Unknown:
			return "Unknown";
		case ArvexTUVO:
			return "Arvex TUVO";
		case TeskECU_AVBTSN:
			return "TeskECU AVB/TSN";
		case ZelkSelkmax:
			return "Zelk-Selkmax";
		// Names cannot be derived from the enumerators by a rule: this one keeps its underscore,
		// while others turn it into a hyphen, a space or a slash.
		case Pry_BSKO:
			return "Pry_BSKO";
		case ZelkSelk2:
			return "Zelk-Selk 2";
		case ZelkDorvo:
			return "Zelk-Dorvo";
		case Brisko4_1:
			return "Brisko 4-1";
		case ArvexKIRO:
			return "Arvex KIRO";
		case ZelkVinn:
			return "Zelk-Vinn";
		case Brisko4_2EL:
			return "Brisko 4-2EL";
		case ZelkVekt2CANHub:
			return "Zelk-Vekt2 CANHub";
		case TeskECU12:
			return "TeskECU 12";
		case TeskOBD2LCPELL:
			return "TeskOBD2 LC PELL";
		case ZelkSelkDuo:
			return "Zelk-Selk Duo";
		case ArvexKIRO3:
			return "Arvex KIRO 3";
		case Brisko3:
			return "Brisko 3";
		case ZelkKallo:
			return "Zelk-Kallo";
		case Brisko4Industrial:
			return "Brisko 4 Industrial";
		case ZelkTolvan:
			return "Zelk-Tolvan";
		case ArvexVASK2:
			return "Arvex VASK 2";
		case EtherPELL:
			return "EtherPELL";
		case ZelkA2B:
			return "Zelk-A2B";
		case ZelkQuarn:
			return "Zelk-Quarn";
		case ZelkQuarnXL:
			return "Zelk-QuarnXL";
		case ZelkMirra2:
			return "Zelk-Mirra 2";
		case ZelkSelk3:
			return "Zelk-Selk 3";
		case ZelkLirr:
			return "Zelk-Lirr";
		// Spacing differs within a family too: ArvexKIRO3 gives "Arvex KIRO 3", but this variant
		// has no space before the 3. Code that compares or parses names must use the exact text.
		case ArvexKIRO3FlexRay:
			return "Arvex KIRO3 FlexRay";
		case ArvexHalden:
			return "Arvex Halden";
		case ZelkLirr3:
			return "Zelk-Lirr 3";
		case ZelkSelkT1S:
			return "Zelk-Selk T1S";
		case ZelkTolvan2:
			return "Zelk-Tolvan 2";
		case ArvexKIRO3T1SLIN:
			return "Arvex KIRO3 T1S/LIN";
		case ArvexKIRO3T1SSENT:
			return "Arvex KIRO3 T1S/SENT";
		case ZelkTessel:
			return "Zelk-Tessel";
		case ArvexVASK:
			return "Arvex VASK";
		case TeskECU:
			return "TeskECU";
		case CEVB:
			return "CEVB";
		case Lockel:
			return "Lockel";
		case TeskOBD2PRO:
			return "TeskOBD2 PRO";
		case TeskECUChipUART:
			return "TeskECU Chip UART";
		case ArvexORRIN:
			return "Arvex ORRIN";
		case TESKAnalog:
			return "TESKAnalog";
		case Mox_OBD:
			return "Mox_OBD";
		case ArvexPIM:
			return "Arvex PIM";
		case ZelkRessa:
			return "Zelk-Ressa";
		case Brisko4_4:
			return "Brisko 4-4";
		case Brisko4_2:
			return "Brisko 4-2";
		case Vantro:
			return "Vantro";
		case CorvathEthernetEvaluationBoard:
			return "Corvath Ethernet Evaluation Board";
		case BriskoRF:
			return "Brisko.rf";
		case ArvexKIRO2:
			return "Arvex KIRO 2";
		case ArvexBrin:
			return "Arvex Brin";
		case ZelkMirra:
			return "Zelk-Mirra";
		case ZelkRessa2:
			return "Zelk-Ressa 2";
		case Lumex:
			return "Lumex";
		case TeskOBD2SIM:
			return "TeskOBD2 SIM";
	}
	// Reached by a value that matches no case, such as a number cast to Enum. The text differs
	// from the "Unknown" of the Unknown enumerator, so the two can be told apart.
	return "Unknown Arvex";
}

} // namespace velnor
