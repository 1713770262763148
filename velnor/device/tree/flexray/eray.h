#pragma once

#include <cstdint>

namespace velnor::FlexRay {

// The controller's registers by their byte address in the E-Ray register map.
enum class ERAYRegister : uint16_t {
	LCK = 0x01C,
	SUCC1 = 0x080,
	SUCC2 = 0x084,
	SUCC3 = 0x088,
	NEMC = 0x08C,
	PRTC1 = 0x090,
	PRTC2 = 0x094,
	MHDC = 0x098,
	GTUC1 = 0x0A0,
	GTUC2 = 0x0A4,
	GTUC3 = 0x0A8,
	GTUC4 = 0x0AC,
	GTUC5 = 0x0B0,
	GTUC6 = 0x0B4,
	GTUC7 = 0x0B8,
	GTUC8 = 0x0BC,
	GTUC9 = 0x0C0,
	GTUC10 = 0x0C4,
	GTUC11 = 0x0C8,
	CCSV = 0x100,
	MRC = 0x300,
	MHDS = 0x310,
	ENDN = 0x3F4,
	WRHS1 = 0x500,
	WRHS2 = 0x504,
	WRHS3 = 0x508,
	IBCM = 0x510,
	IBCR = 0x514,
};

// The CHI commands written to SUCC1 bits 0-3. The controller reads back 0
// there when it did not accept a command.
enum class POCCommand : uint8_t {
	CommandNotAccepted = 0,
	Config = 1,
	Ready = 2,
	Wakeup = 3,
	Run = 4,
	Halt = 6,
	Freeze = 7,
	SendMTS = 8,
	AllowColdstart = 9,
	ClearRAMs = 12,
};

// CCSV bits 0-5. Only the states the host steps through are named; every
// other value is carried as it was read.
enum class POCStatus : uint8_t {
	DefaultConfig = 0,
	Ready = 1,
	NormalActive = 2,
	NormalPassive = 3,
	Halt = 4,
	Config = 15,
};

// What ENDN reads on every E-Ray: tells a live controller from garbage.
inline constexpr uint32_t EndiannessTestValue = 0x87654321;

} // namespace velnor::FlexRay
