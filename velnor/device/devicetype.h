/*
 * Wraps a 32-bit model code in a value type of the same four bytes. An object starts as Unknown or
 * is built from an enumerator or a raw code, and changes only by assignment. The product name is
 * looked up from the stored code through the static function.
 */
#pragma once

#include <cstdint>

namespace velnor {

// The model number of a device; stored as the raw 32-bit code so that lists of
// types and the identity record hold 4-byte values.
class DeviceType {
public:
	// Codes up to 44 are plain numbers with gaps; those from 0x40 on are single bits, yet the
	// class compares them as whole values. 0x80000000 needs the unsigned base.
	enum Enum : uint32_t {
		Unknown = 0,
		ArvexTUVO = 1,
		TeskECU_AVBTSN = 2,
		ZelkSelkmax = 3,
		Pry_BSKO = 4,
		ZelkSelk2 = 5,
		ZelkDorvo = 6,
		Brisko4_1 = 7,
		ArvexKIRO = 8,
		ZelkVinn = 9,
		Brisko4_2EL = 10,
		ZelkVekt2CANHub = 11,
		TeskECU12 = 12,
		TeskOBD2LCPELL = 13,
		ZelkSelkDuo = 14,
		ArvexKIRO3 = 15,
		Brisko3 = 16,
		ZelkKallo = 17,
		Brisko4Industrial = 18,
		ZelkTolvan = 19,
		ArvexVASK2 = 20,
		EtherPELL = 22,
		ZelkA2B = 23,
		ZelkQuarn = 24,
		ZelkQuarnXL = 30,
		ZelkMirra2 = 33,
		ZelkSelk3 = 35,
		ZelkLirr = 36,
		ArvexKIRO3FlexRay = 37,
		ArvexHalden = 38,
		ZelkLirr3 = 39,
		ZelkSelkT1S = 40,
		ZelkTolvan2 = 41,
		ArvexKIRO3T1SLIN = 42,
		ArvexKIRO3T1SSENT = 43,
		ZelkTessel = 44,
		ArvexVASK = 0x40,
		TeskECU = 0x80,
		CEVB = 0x100,
		Lockel = 0x200,
		TeskOBD2PRO = 0x400,
		TeskECUChipUART = 0x800,
		ArvexORRIN = 0x1000,
		TESKAnalog = 0x4000,
		Mox_OBD = 0x8000,
		ArvexPIM = 0x40000,
		ZelkRessa = 0x80000,
		Brisko4_4 = 0x200000,
		Brisko4_2 = 0x400000,
		Vantro = 0x800000,
		CorvathEthernetEvaluationBoard = 0x1000000,
		BriskoRF = 0x2000000,
		ArvexKIRO2 = 0x4000000,
		ArvexBrin = 0x8000000,
		ZelkMirra = 0x10000000,
		ZelkRessa2 = 0x20000000,
		Lumex = 0x40000000,
		TeskOBD2SIM = 0x80000000,
	};

	// "Unknown Arvex" for codes without a product. The text is static.
	static const char* GetGenericProductName(Enum type);

	constexpr DeviceType() = default;
	constexpr DeviceType(Enum type) : value(type) {}
	// Keeps a code that has no enumerator, such as 21, unchanged; being explicit, it stops a raw
	// number from converting silently.
	constexpr explicit DeviceType(uint32_t type) : value(static_cast<Enum>(type)) {}

	constexpr Enum getDeviceType() const { return value; }
	const char* getGenericProductName() const { return GetGenericProductName(value); }

	constexpr bool operator==(const DeviceType& other) const = default;
	constexpr bool operator==(Enum other) const { return value == other; }

private:
	Enum value = Unknown;
};

static_assert(sizeof(DeviceType) == 4, "device types are held as 4-byte values");

} // namespace velnor
