/*
 * Holds the expected state of each listed device model in one table and checks freshly built
 * devices against it. Every row runs through four parameterised tests: lookup by serial number
 * through the finder, identity and assembly, the communication pipeline over two kinds of
 * transport, and the answers to capability queries. A separate test probes the ends of the serial
 * ranges, using the same finder helper as the lookup test. Devices get stub driver factories,
 * whose flag picks the raw-Ethernet or the other transport. The tests share only the constant
 * table and build their own devices, so they can run in any order.
 */
#include "test/velnor/device/tree/modeltesting.h"
#include "velnor/communication/multichannelcommunication.h"
#include "velnor/device/devicefinder.h"
#include "velnor/device/tree/modelfactories.h"
#include "velnor/device/tree/models.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace velnor::testing {
namespace {

// Expected padToEven setting of the packetizers. On and Off hold over both transports, while
// NotOverEthernet expects padding everywhere except on the raw-Ethernet stub.
enum class Padding { On, Off, NotOverEthernet };

// One model as it stands after construction. The defaults are those of a
// plain device, so a row names only where its model differs; every column is
// checked for every row.
struct CatalogueRow {
	// Becomes the last part of the test name, so it has to be unique in the table and made only of
	// letters, digits and underscores. GoogleTest rejects other names when it registers the tests.
	const char* name;
	// Builds a new device from a driver factory. The tests call it again for each device they
	// need, so no state carries over from one check to the next.
	ModelFactory make;
	// A serial number that the finder's tests give to this model.
	const char* serial = nullptr;
	// Not unique: ZelkLirr and ZelkLirr2 share one type, and so do ZelkSelk2 and ZelkSelk2ZL. The
	// lookup test therefore compares the C++ class as well.
	DeviceType::Enum type = DeviceType::Unknown;
	// Not a key either. For example, 0x21 stands in the rows of the three ArvexKIRO3 models and of
	// ArvexVASK2.
	uint16_t productId = 0;
	// std::type_index has no default constructor, so void serves as the unset value. No object has
	// type void, so a row that leaves this column out fails its test instead of passing unnoticed.
	// The value NullSettings also decides the read-only and disabled expectations in the pipeline
	// test.
	std::type_index settingsClass = typeid(void);
	// Compared with the structSize of the settings object. It is 0 in exactly those rows whose
	// settings class is NullSettings.
	size_t structSize = 0;
	// Exact class of the read driver, with void as the unset value, as above. A model with no disk
	// access names Disk::NullDriver here, because the test does not accept a null pointer.
	std::type_index readDriver = typeid(void);
	std::type_index writeDriver = typeid(void);
	bool canFD = false;
	// The encoder's allowPhyRegisters flag, which is separate from phyRegisterControl below.
	// ZelkMirra2 sets only this one, and ZelkQuarn sets only the other.
	bool phyRegisters = false;
	// Stated the opposite way round from the code under test: true here means that skipChecksum is
	// false. In this table, a false checksum, Padding::Off and a multiplier of 10 occur together,
	// so a row with just one or two of them deserves a second look.
	bool checksum = true;
	Padding padding = Padding::On;
	uint16_t timestampMultiplier = 25;
	// An empty value means that the model reports no address at all, which is a different answer
	// from address 0.
	std::optional<uint64_t> scriptFlash = std::nullopt;
	// Here 0 is a real address, given by most rows, and a row that leaves the column out expects
	// none. The two script columns vary separately: ZelkLirr has a flash address but no SD one,
	// and ArvexKIRO3 the reverse.
	std::optional<uint64_t> scriptSD = std::nullopt;
	bool eraseMemory = false;
	// A count and not a flag: ArvexKIRO3 expects 2.
	size_t ethernetActivationLines = 0;
	size_t usbHostPowers = 0;
	bool backupPower = false;
	// Matters only in the raw-Ethernet pass. Over the other transport the test expects DFU support
	// from every model, whatever this says.
	bool dfuOverEthernet = true;
	bool phyRegisterControl = false;
	bool aerlo = false;
	bool liveData = false;
	// Not derived from the driver columns. ZelkTolvan2 reports one disk with two null drivers, and
	// ZelkA2B reports none although it has real ones.
	size_t disks = 0;
	bool online = true;
	// True: component versions are supported before any were read.
	bool componentVersionsAlways = false;
	bool tc10 = false;
	bool gptp = false;
	bool vehiclePower = true;
	// True if the model accepts the internal network MAIN51 that the capability test asks about,
	// for receiving and sending alike.
	bool anyNetwork = false;
	// Set only for models built on ZelkSelk2Base. For all others the helper PhyAddrOrPortOf
	// returns an empty value, which the default matches.
	std::optional<unsigned> phyAddrOrPort = std::nullopt;
	bool networkMutex = false;
	// Set for the two classes that HardwareVariantOf knows. An empty value is checked too, so a
	// new row for one of those classes cannot leave it out.
	std::optional<int32_t> hardwareVariant = std::nullopt;
	// False makes the settings read-only in the raw-Ethernet pass alone. They must still be
	// writable over the other transport, unless the class is NullSettings.
	bool settingsWritableOverEthernet = true;
	// Channels of a record-stream communication object; 0: a plain one.
	size_t recordStreamChannels = 0;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of CatalogueRow. Without it a failing test would print the row as raw bytes.
void PrintTo(const CatalogueRow& row, std::ostream* out) {
	*out << row.name;
}

// Adding a row adds one run of each parameterised test. Designated initialisers must follow the
// declaration order of the members, so moving a column in CatalogueRow means reordering it in the
// rows that name it. A column left out takes its default and is still checked: ArvexKIRO names no
// canFD, so its encoder must refuse CAN FD.
const CatalogueRow Catalogue[] = {
    {.name = "ArvexKIRO",
     .make = Make<ArvexKIRO>,
     .serial = "50000",
     .type = DeviceType::ArvexKIRO,
     .productId = 0x01,
     .settingsClass = typeid(ArvexKIROSettings),
     .structSize = 744,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .scriptFlash = 0x800,
     .scriptSD = 0},
    {.name = "ArvexKIRO2",
     .make = Make<ArvexKIRO2>,
     .serial = "K21234",
     .type = DeviceType::ArvexKIRO2,
     .productId = 0x12,
     .settingsClass = typeid(ArvexKIRO2Settings),
     .structSize = 936,
     .readDriver = typeid(Disk::TeskMemoryDiskDriver),
     .writeDriver = typeid(Disk::TeskMemoryDiskDriver),
     .canFD = true,
     .padding = Padding::NotOverEthernet,
     .scriptFlash = 0x240000,
     .scriptSD = 0,
     .eraseMemory = true,
     .ethernetActivationLines = 1,
     .usbHostPowers = 1,
     .backupPower = true,
     .dfuOverEthernet = false,
     .disks = 1,
     .hardwareVariant = 2,
     .settingsWritableOverEthernet = false},
    {.name = "ArvexKIRO3",
     .make = Make<ArvexKIRO3>,
     .serial = "K31234",
     .type = DeviceType::ArvexKIRO3,
     .productId = 0x21,
     .settingsClass = typeid(ArvexKIRO3Settings),
     .structSize = 1722,
     .readDriver = typeid(Disk::ExtExtractorDiskReadDriver),
     .writeDriver = typeid(Disk::TeskMemoryDiskDriver),
     .canFD = true,
     .scriptSD = 0,
     .eraseMemory = true,
     .ethernetActivationLines = 2,
     .aerlo = true,
     .liveData = true,
     .disks = 2,
     .gptp = true,
     .networkMutex = true},
    {.name = "ArvexKIRO3FlexRay",
     .make = Make<ArvexKIRO3FlexRay>,
     .serial = "KF1234",
     .type = DeviceType::ArvexKIRO3FlexRay,
     .productId = 0x21,
     .settingsClass = typeid(ArvexKIRO3FlexRaySettings),
     .structSize = 1372,
     .readDriver = typeid(Disk::ExtExtractorDiskReadDriver),
     .writeDriver = typeid(Disk::TeskMemoryDiskDriver),
     .canFD = true,
     .scriptSD = 0,
     .eraseMemory = true,
     .aerlo = true,
     .liveData = true,
     .disks = 2,
     .networkMutex = true},
    {.name = "ArvexKIRO3T1SLIN",
     .make = Make<ArvexKIRO3T1SLIN>,
     .serial = "KT1234",
     .type = DeviceType::ArvexKIRO3T1SLIN,
     .productId = 0x21,
     .settingsClass = typeid(ArvexKIRO3T1SLINSettings),
     .structSize = 1594,
     .readDriver = typeid(Disk::ExtExtractorDiskReadDriver),
     .writeDriver = typeid(Disk::TeskMemoryDiskDriver),
     .canFD = true,
     .scriptSD = 0,
     .eraseMemory = true,
     .aerlo = true,
     .liveData = true,
     .disks = 2,
     .tc10 = true,
     .gptp = true,
     .networkMutex = true},
    {.name = "ArvexVASK2",
     .make = Make<ArvexVASK2>,
     .serial = "AK1234",
     .type = DeviceType::ArvexVASK2,
     .productId = 0x21,
     .settingsClass = typeid(ArvexVASK2Settings),
     .structSize = 918,
     .readDriver = typeid(Disk::ExtExtractorDiskReadDriver),
     .writeDriver = typeid(Disk::TeskMemoryDiskDriver),
     .canFD = true,
     .scriptFlash = 0x2100000,
     .scriptSD = 0,
     .eraseMemory = true,
     .aerlo = true,
     .liveData = true,
     .disks = 2,
     .gptp = true,
     .networkMutex = true},
    {.name = "ArvexHalden",
     .make = Make<ArvexHalden>,
     .serial = "AH1234",
     .type = DeviceType::ArvexHalden,
     .productId = 0x33,
     .settingsClass = typeid(ArvexHaldenSettings),
     .structSize = 628,
     .readDriver = typeid(Disk::ExtExtractorDiskReadDriver),
     .writeDriver = typeid(Disk::TeskMemoryDiskDriver),
     .canFD = true,
     .scriptFlash = 0x2100000,
     .scriptSD = 0,
     .aerlo = true,
     .liveData = true,
     .disks = 2,
     .gptp = true},
    {.name = "ArvexPIM",
     .make = Make<ArvexPIM>,
     .serial = "401234",
     .type = DeviceType::ArvexPIM,
     .productId = 0x0B,
     .settingsClass = typeid(NullSettings),
     .structSize = 0,
     .readDriver = typeid(Disk::DravoDiskReadDriver),
     .writeDriver = typeid(Disk::TeskMemoryDiskDriver),
     .scriptSD = 0,
     .ethernetActivationLines = 1,
     .aerlo = true,
     .componentVersionsAlways = true,
     .anyNetwork = true,
     .recordStreamChannels = 1},
    {.name = "ArvexORRIN",
     .make = Make<ArvexORRIN>,
     .serial = "301234",
     .type = DeviceType::ArvexORRIN,
     .productId = 0x0A,
     .settingsClass = typeid(NullSettings),
     .structSize = 0,
     .readDriver = typeid(Disk::DravoDiskReadDriver),
     .writeDriver = typeid(Disk::TeskMemoryDiskDriver),
     .scriptSD = 0,
     .ethernetActivationLines = 1,
     .aerlo = true,
     .componentVersionsAlways = true,
     .anyNetwork = true,
     .recordStreamChannels = 1},
    {.name = "TeskOBD2PRO",
     .make = Make<TeskOBD2PRO>,
     .serial = "TP1234",
     .type = DeviceType::TeskOBD2PRO,
     .productId = 0x17,
     .settingsClass = typeid(NullSettings),
     .structSize = 0,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .scriptFlash = 0x100000,
     .scriptSD = 0,
     .eraseMemory = true,
     .vehiclePower = false},
    {.name = "TeskOBD2SIM",
     .make = Make<TeskOBD2SIM>,
     .serial = "TM1234",
     .type = DeviceType::TeskOBD2SIM,
     .productId = 0x16,
     .settingsClass = typeid(NullSettings),
     .structSize = 0,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .scriptFlash = 0x100000,
     .scriptSD = 0,
     .vehiclePower = false},
    {.name = "EtherPELL",
     .make = Make<EtherPELL>,
     .serial = "PW1234",
     .type = DeviceType::EtherPELL,
     .productId = 0x26,
     .settingsClass = typeid(EtherPELLSettings),
     .structSize = 316,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .canFD = true,
     .scriptFlash = 0x100000,
     .scriptSD = 0,
     .eraseMemory = true,
     .vehiclePower = false},
    {.name = "ZelkA2B",
     .make = Make<ZelkA2B>,
     .serial = "ZA1234",
     .type = DeviceType::ZelkA2B,
     .productId = 0x28,
     .settingsClass = typeid(ZelkA2BSettings),
     .structSize = 416,
     .readDriver = typeid(Disk::TeskMemoryDiskDriver),
     .writeDriver = typeid(Disk::TeskMemoryDiskDriver),
     .canFD = true,
     .checksum = false,
     .padding = Padding::Off,
     .timestampMultiplier = 10,
     .scriptFlash = 0xF00000,
     .scriptSD = 0,
     .ethernetActivationLines = 1,
     .gptp = true},
    {.name = "ZelkLirr",
     .make = Make<ZelkLirr>,
     .serial = "LR0000",
     .type = DeviceType::ZelkLirr,
     .productId = 0x32,
     .settingsClass = typeid(ZelkLirrSettings),
     .structSize = 498,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .canFD = true,
     .phyRegisters = true,
     .checksum = false,
     .padding = Padding::Off,
     .timestampMultiplier = 10,
     .scriptFlash = 0x2000000,
     .phyRegisterControl = true,
     .gptp = true},
    {.name = "ZelkLirr2",
     .make = Make<ZelkLirr2>,
     .serial = "LR0300",
     .type = DeviceType::ZelkLirr,
     .productId = 0x32,
     .settingsClass = typeid(ZelkLirrSettings),
     .structSize = 498,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .canFD = true,
     .phyRegisters = true,
     .checksum = false,
     .padding = Padding::Off,
     .timestampMultiplier = 10,
     .scriptFlash = 0x2000000,
     .phyRegisterControl = true,
     .tc10 = true,
     .gptp = true},
    {.name = "ZelkLirr3",
     .make = Make<ZelkLirr3>,
     .serial = "L31234",
     .type = DeviceType::ZelkLirr3,
     .productId = 0x36,
     .settingsClass = typeid(ZelkLirr3Settings),
     .structSize = 674,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .canFD = true,
     .phyRegisters = true,
     .checksum = false,
     .padding = Padding::Off,
     .timestampMultiplier = 10,
     .scriptFlash = 0x2000000,
     .ethernetActivationLines = 1,
     .phyRegisterControl = true,
     .tc10 = true,
     .gptp = true},
    {.name = "ZelkSelkT1S",
     .make = Make<ZelkSelkT1S>,
     .serial = "WT1234",
     .type = DeviceType::ZelkSelkT1S,
     .productId = 0x38,
     .settingsClass = typeid(ZelkSelkT1SSettings),
     .structSize = 160,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .phyRegisters = true,
     .checksum = false,
     .padding = Padding::Off,
     .timestampMultiplier = 10,
     .phyRegisterControl = true,
     .tc10 = true},
    {.name = "ZelkQuarn",
     .make = Make<ZelkQuarn>,
     .serial = "QN1234",
     .type = DeviceType::ZelkQuarn,
     .productId = 0x27,
     .settingsClass = typeid(ZelkQuarnSettings),
     .structSize = 400,
     .readDriver = typeid(Disk::TeskMemoryDiskDriver),
     .writeDriver = typeid(Disk::TeskMemoryDiskDriver),
     .canFD = true,
     .scriptFlash = 0xE00000,
     .scriptSD = 0,
     .eraseMemory = true,
     .phyRegisterControl = true,
     .disks = 1,
     .componentVersionsAlways = true},
    {.name = "ZelkQuarnXL",
     .make = Make<ZelkQuarnXL>,
     .serial = "QX1234",
     .type = DeviceType::ZelkQuarnXL,
     .productId = 0x27,
     .settingsClass = typeid(ZelkQuarnSettings),
     .structSize = 400,
     .readDriver = typeid(Disk::TeskMemoryDiskDriver),
     .writeDriver = typeid(Disk::TeskMemoryDiskDriver),
     .canFD = true,
     .scriptFlash = 0xE00000,
     .scriptSD = 0,
     .eraseMemory = true,
     .phyRegisterControl = true,
     .disks = 1,
     .componentVersionsAlways = true},
    {.name = "ZelkMirra",
     .make = Make<ZelkMirra>,
     .serial = "MI1234",
     .type = DeviceType::ZelkMirra,
     .productId = 0x13,
     .settingsClass = typeid(ZelkMirraSettings),
     .structSize = 776,
     .readDriver = typeid(Disk::ExtExtractorDiskReadDriver),
     .writeDriver = typeid(Disk::TeskMemoryDiskDriver),
     .canFD = true,
     .checksum = false,
     .padding = Padding::Off,
     .timestampMultiplier = 10,
     .scriptFlash = 0x800,
     .scriptSD = 0,
     .ethernetActivationLines = 1,
     .disks = 1,
     .gptp = true},
    {.name = "ZelkMirra2",
     .make = Make<ZelkMirra2>,
     .serial = "MJ1234",
     .type = DeviceType::ZelkMirra2,
     .productId = 0x2F,
     .settingsClass = typeid(ZelkMirra2Settings),
     .structSize = 960,
     .readDriver = typeid(Disk::ExtExtractorDiskReadDriver),
     .writeDriver = typeid(Disk::TeskMemoryDiskDriver),
     .canFD = true,
     .phyRegisters = true,
     .checksum = false,
     .padding = Padding::Off,
     .timestampMultiplier = 10,
     .scriptFlash = 0x800,
     .scriptSD = 0,
     .ethernetActivationLines = 1,
     .tc10 = true,
     .gptp = true},
    {.name = "ZelkDorvo",
     .make = Make<ZelkDorvo>,
     .serial = "DR1234",
     .type = DeviceType::ZelkDorvo,
     .productId = 0x1D,
     .settingsClass = typeid(ZelkDorvoSettings),
     .structSize = 666,
     .readDriver = typeid(Disk::ExtExtractorDiskReadDriver),
     .writeDriver = typeid(Disk::TeskMemoryDiskDriver),
     .canFD = true,
     .checksum = false,
     .padding = Padding::Off,
     .timestampMultiplier = 10,
     .scriptFlash = 0x800,
     .scriptSD = 0,
     .ethernetActivationLines = 1,
     .gptp = true},
    {.name = "ZelkTolvan",
     .make = Make<ZelkTolvan>,
     .serial = "TV1234",
     .type = DeviceType::ZelkTolvan,
     .productId = 0x24,
     .settingsClass = typeid(ZelkTolvanSettings),
     .structSize = 1026,
     .readDriver = typeid(Disk::ExtExtractorDiskReadDriver),
     .writeDriver = typeid(Disk::TeskMemoryDiskDriver),
     .canFD = true,
     .phyRegisters = true,
     .checksum = false,
     .padding = Padding::Off,
     .timestampMultiplier = 10,
     .scriptFlash = 0x800,
     .scriptSD = 0,
     .ethernetActivationLines = 1,
     .phyRegisterControl = true,
     .disks = 1,
     .tc10 = true,
     .gptp = true},
    {.name = "ZelkTolvan2",
     .make = Make<ZelkTolvan2>,
     .serial = "T21234",
     .type = DeviceType::ZelkTolvan2,
     .productId = 0x39,
     .settingsClass = typeid(ZelkTolvan2Settings),
     .structSize = 2156,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .canFD = true,
     .phyRegisters = true,
     .checksum = false,
     .padding = Padding::Off,
     .timestampMultiplier = 10,
     .scriptFlash = 0x800,
     .scriptSD = 0,
     .ethernetActivationLines = 1,
     .phyRegisterControl = true,
     .disks = 1,
     .tc10 = true,
     .gptp = true,
     .hardwareVariant = 2},
    {.name = "ZelkKallo",
     .make = Make<ZelkKallo>,
     .serial = "KL1234",
     .type = DeviceType::ZelkKallo,
     .productId = 0x22,
     .settingsClass = typeid(ZelkKalloSettings),
     .structSize = 348,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .canFD = true,
     .phyRegisters = true,
     .scriptFlash = 0x100000,
     .scriptSD = 0,
     .eraseMemory = true,
     .phyRegisterControl = true,
     .vehiclePower = false},
    {.name = "ZelkSelk2",
     .make = Make<ZelkSelk2>,
     .serial = "W21234",
     .type = DeviceType::ZelkSelk2,
     .productId = 0x1B,
     .settingsClass = typeid(ZelkSelk2Settings),
     .structSize = 170,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .phyRegisters = true,
     .checksum = false,
     .padding = Padding::Off,
     .timestampMultiplier = 10,
     .phyRegisterControl = true,
     .vehiclePower = false,
     .phyAddrOrPort = 6},
    {.name = "ZelkSelk2ZL",
     .make = Make<ZelkSelk2ZL>,
     .serial = "WZ1234",
     .type = DeviceType::ZelkSelk2,
     .productId = 0x1B,
     .settingsClass = typeid(ZelkSelk2Settings),
     .structSize = 170,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .phyRegisters = true,
     .phyRegisterControl = true,
     .tc10 = true,
     .vehiclePower = false,
     .phyAddrOrPort = 1},
    {.name = "ZelkSelk3",
     .make = Make<ZelkSelk3>,
     .serial = "W31234",
     .type = DeviceType::ZelkSelk3,
     .productId = 0x31,
     .settingsClass = typeid(ZelkSelk3Settings),
     .structSize = 68,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .phyRegisters = true,
     .phyRegisterControl = true,
     .online = false,
     .tc10 = true},
    {.name = "ZelkTessel",
     .make = Make<ZelkTessel>,
     .serial = "TE1234",
     .type = DeviceType::ZelkTessel,
     .productId = 0x3C,
     .settingsClass = typeid(ZelkTesselSettings),
     .structSize = 86,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .phyRegisters = true,
     .phyRegisterControl = true,
     .online = false,
     .tc10 = true},
    {.name = "ZelkSelkDuo",
     .make = Make<ZelkSelkDuo>,
     .serial = "WD1234",
     .type = DeviceType::ZelkSelkDuo,
     .productId = 0x20,
     .settingsClass = typeid(ZelkSelkDuoSettings),
     .structSize = 38,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .phyRegisters = true,
     .scriptFlash = 0x100000,
     .scriptSD = 0,
     .eraseMemory = true,
     .phyRegisterControl = true,
     .vehiclePower = false},
    {.name = "ZelkVinn",
     .make = Make<ZelkVinn>,
     .serial = "VN1234",
     .type = DeviceType::ZelkVinn,
     .productId = 0x1C,
     .settingsClass = typeid(ZelkVinnSettings),
     .structSize = 322,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .canFD = true,
     .phyRegisters = true,
     .scriptFlash = 0x100000,
     .scriptSD = 0,
     .eraseMemory = true,
     .phyRegisterControl = true,
     .vehiclePower = false},
    {.name = "ZelkRessa2",
     .make = Make<ZelkRessa2>,
     .serial = "E21234",
     .type = DeviceType::ZelkRessa2,
     .productId = 0x14,
     .settingsClass = typeid(ZelkRessa2Settings),
     .structSize = 422,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .canFD = true,
     .checksum = false,
     .padding = Padding::Off,
     .timestampMultiplier = 10,
     .scriptFlash = 0x800,
     .scriptSD = 0},
    {.name = "ZelkSelkmax",
     .make = Make<ZelkSelkmax>,
     .serial = "WX1234",
     .type = DeviceType::ZelkSelkmax,
     .productId = 0x1A,
     .settingsClass = typeid(ZelkSelkmaxSettings),
     .structSize = 142,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .phyRegisters = true,
     .checksum = false,
     .padding = Padding::Off,
     .timestampMultiplier = 10,
     .scriptFlash = 0x800,
     .scriptSD = 0,
     .phyRegisterControl = true,
     .vehiclePower = false},
    {.name = "Brisko3",
     .make = Make<Brisko3>,
     .serial = "80000",
     .type = DeviceType::Brisko3,
     .productId = 0x02,
     .settingsClass = typeid(Brisko3Settings),
     .structSize = 40,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .scriptFlash = 0x100000,
     .scriptSD = 0,
     .vehiclePower = false},
    {.name = "Brisko4_1",
     .make = Make<Brisko4_1>,
     .serial = "B11234",
     .type = DeviceType::Brisko4_1,
     .productId = 0x18,
     .settingsClass = typeid(Brisko4_1Settings),
     .structSize = 148,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .scriptFlash = 0x100000,
     .scriptSD = 0,
     .vehiclePower = false},
    {.name = "Brisko4_2",
     .make = Make<Brisko4_2>,
     .serial = "B21234",
     .type = DeviceType::Brisko4_2,
     .productId = 0x18,
     .settingsClass = typeid(Brisko4_2Settings),
     .structSize = 148,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .canFD = true,
     .scriptFlash = 0x100000,
     .scriptSD = 0,
     .eraseMemory = true,
     .vehiclePower = false},
    {.name = "Brisko4_2EL",
     .make = Make<Brisko4_2EL>,
     .serial = "BE1234",
     .type = DeviceType::Brisko4_2EL,
     .productId = 0x0C,
     .settingsClass = typeid(Brisko4_2ELSettings),
     .structSize = 342,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .canFD = true,
     .padding = Padding::NotOverEthernet,
     .scriptFlash = 0x100000,
     .scriptSD = 0,
     .eraseMemory = true,
     .ethernetActivationLines = 1,
     .dfuOverEthernet = false,
     .vehiclePower = false},
    {.name = "Brisko4_4",
     .make = Make<Brisko4_4>,
     .serial = "B41234",
     .type = DeviceType::Brisko4_4,
     .productId = 0x0C,
     .settingsClass = typeid(Brisko4_4Settings),
     .structSize = 342,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .canFD = true,
     .scriptFlash = 0x100000,
     .scriptSD = 0,
     .eraseMemory = true,
     .vehiclePower = false},
    {.name = "Brisko4Industrial",
     .make = Make<Brisko4Industrial>,
     .serial = "BI1234",
     .type = DeviceType::Brisko4Industrial,
     .productId = 0x23,
     .settingsClass = typeid(Brisko4IndustrialSettings),
     .structSize = 228,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .canFD = true,
     .padding = Padding::NotOverEthernet,
     .scriptFlash = 0x100000,
     .scriptSD = 0,
     .eraseMemory = true,
     .vehiclePower = false},
    {.name = "Lumex",
     .make = Make<Lumex>,
     .serial = "LX1234",
     .type = DeviceType::Lumex,
     .productId = 0x15,
     .settingsClass = typeid(LumexSettings),
     .structSize = 64,
     .readDriver = typeid(Disk::NullDriver),
     .writeDriver = typeid(Disk::NullDriver),
     .scriptFlash = 0x10000,
     .scriptSD = 0,
     .eraseMemory = true,
     .online = false,
     .vehiclePower = false},
};

// Reads the variant through the concrete class, trying each known class in turn. A further model
// with a variant needs its own branch here; until then its row would compare against an empty
// value and fail as soon as it names a number.
std::optional<int32_t> HardwareVariantOf(const Device& device) {
	// The cast also matches classes derived from ArvexKIRO2, so such a model would have to fill in
	// the column too.
	if (const auto* kiro2 = dynamic_cast<const ArvexKIRO2*>(&device))
		return kiro2->hardwareVariant;
	if (const auto* tolvan2 = dynamic_cast<const ZelkTolvan2*>(&device))
		return tolvan2->hardwareVariant;
	return std::nullopt;
}

// Casts to the shared base class, so one branch serves both the ZelkSelk2 row, which expects 6,
// and the ZelkSelk2ZL row, which expects 1.
std::optional<unsigned> PhyAddrOrPortOf(const Device& device) {
	if (const auto* selk2 = dynamic_cast<const ZelkSelk2Base*>(&device))
		return selk2->getPhyAddrOrPort();
	return std::nullopt;
}

// What the finder builds for one reported serial number.
std::vector<std::shared_ptr<Device>> FindWithSerial(const std::string& serial) {
	// Only the two daemon members are set, so the single record made below is all that this helper
	// offers to the finder.
	DeviceFinder::Transports transports;
	transports.daemonEnabled = [] { return true; };
	// The serial is captured by copy, so the callback holds its own string and does not depend on
	// the caller's argument staying alive.
	transports.daemon = [serial](std::vector<FoundDevice>& found) {
		// The empty braces matter: the copy below writes no terminator, so the rest of the serial
		// buffer must already be zero.
		FoundDevice record{};
		// Copies at most one byte less than the buffer holds, which leaves room for the
		// terminator. For \"50000\" it copies five bytes; a serial too long for the buffer would
		// be cut off, and the lookup test would then see a different string.
		std::memcpy(record.serial, serial.data(), std::min(serial.size(), sizeof(record.serial) - 1));
		// The flag false selects the stub for the other transport, so lookups here do not exercise
		// raw Ethernet.
		record.makeDriver = StubDriverFactory(false);
		found.push_back(std::move(record));
	};
	// Uses the full list of factories and not the one from the row. A model that is in the table
	// but not registered in that list is therefore noticed by the lookup test.
	DeviceFinder finder(std::move(transports), AllModelFactories());
	// The finder is destroyed on return, while the devices live on through their shared pointers.
	return finder.findAll();
}

// Empty on purpose of sharing nothing: the row comes from GetParam(), and each test body creates
// the devices it inspects.
class ModelCatalogueTest : public ::testing::TestWithParam<CatalogueRow> {};

// Checks that the finder, given only the row's serial, arrives at the same class as the row's own
// factory, and that the type and serial end up in the device record.
TEST_P(ModelCatalogueTest, SerialSelectsTheModel) {
	const CatalogueRow& row = GetParam();
	// Serves as the reference for the class comparison; its other properties are checked in the
	// tests below.
	const auto made = row.make(StubDriverFactory(false));
	const auto found = FindWithSerial(row.serial);

	// Has to stop the test on failure, since the lines below index element 0.
	ASSERT_EQ(found.size(), 1u);
	// Dereferencing yields the dynamic class of each object. This is what tells ZelkLirr2 from
	// ZelkLirr, whose device types are equal.
	EXPECT_EQ(std::type_index(typeid(*found[0])), std::type_index(typeid(*made)));
	EXPECT_EQ(found[0]->deviceRecord.type, row.type);
	// Converting to std::string makes this a comparison of text; two character pointers would be
	// compared by address.
	EXPECT_EQ(std::string(found[0]->deviceRecord.serial), row.serial);
}

// Checks a device straight from its factory, with no finder involved, so everything here must be
// in place once construction ends.
TEST_P(ModelCatalogueTest, IdentityAndAssemblyArguments) {
	const CatalogueRow& row = GetParam();
	const auto device = row.make(StubDriverFactory(false));

	EXPECT_EQ(device->deviceRecord.type, row.type);
	EXPECT_EQ(device->getProductID(), row.productId);
	// Stops the test on a null pointer, because the next lines dereference the settings. The
	// driver check further down does the same for both disk drivers.
	ASSERT_TRUE(device->settings);
	// Demands the exact class, so a derived one would fail. ZelkLirr2, for instance, must use
	// ZelkLirrSettings itself.
	EXPECT_EQ(std::type_index(typeid(*device->settings)), row.settingsClass);
	EXPECT_EQ(device->settings->structSize, row.structSize);
	ASSERT_TRUE(device->diskReadDriver && device->diskWriteDriver);
	EXPECT_EQ(std::type_index(typeid(*device->diskReadDriver)), row.readDriver);
	EXPECT_EQ(std::type_index(typeid(*device->diskWriteDriver)), row.writeDriver);
	// Two objects even where both are of one class.
	EXPECT_NE(static_cast<Disk::Driver*>(device->diskReadDriver.get()),
	          static_cast<Disk::Driver*>(device->diskWriteDriver.get()));
	EXPECT_EQ(device->networkMutexCapable, row.networkMutex);
	EXPECT_EQ(HardwareVariantOf(*device), row.hardwareVariant);
	EXPECT_EQ(PhyAddrOrPortOf(*device), row.phyAddrOrPort);
}

// Builds the device once per transport and checks the parts that encode, decode and packetize,
// then the DFU answer and the settings flags, since some of these depend on the transport.
TEST_P(ModelCatalogueTest, PipelineOptionsOverEitherTransport) {
	const CatalogueRow& row = GetParam();
	// The driver factory fixes the transport, so each pass needs a device of its own.
	for (const bool ethernet : {false, true}) {
		// Adds the transport to any failure message inside the loop; otherwise the two passes
		// would look the same.
		SCOPED_TRACE(ethernet ? "raw-Ethernet transport" : "other transport");
		const auto device = row.make(StubDriverFactory(ethernet));
		// The order of the operands guards com before its members are read. A failure here leaves
		// the whole test, so the raw-Ethernet pass is skipped if the first pass fails.
		ASSERT_TRUE(device->com && device->com->encoder && device->com->decoder && device->com->packetizer);
		// A null result is a valid outcome: it means a plain communication object, which the next
		// line counts as 0 channels. ArvexPIM and ArvexORRIN are the rows that expect 1.
		const auto* records = dynamic_cast<const MultiChannelCommunication*>(device->com.get());
		EXPECT_EQ(records ? records->channelCount : 0, row.recordStreamChannels);

		EXPECT_EQ(device->com->encoder->allowCANFD, row.canFD);
		EXPECT_EQ(device->com->encoder->allowPhyRegisters, row.phyRegisters);
		EXPECT_EQ(device->com->decoder->timestampMultiplier, row.timestampMultiplier);
		// ArvexKIRO2 has NotOverEthernet, which gives true in the first pass and false in the
		// second. On gives true in both, and Off gives false in both.
		const bool padded = row.padding == Padding::On || (row.padding == Padding::NotOverEthernet && !ethernet);
		// The first packetizer and every later one from the factory.
		const auto later = device->com->packetizerFactory();
		// Both packetizers must carry the same options, so that one made later behaves like the
		// first. The raw pointers are only borrowed: com and later own the objects and outlive the
		// loop.
		for (const Packetizer* packetizer : {device->com->packetizer.get(), later.get()}) {
			EXPECT_EQ(packetizer->skipChecksum, !row.checksum);
			EXPECT_EQ(packetizer->padToEven, padded);
		}
		// For ArvexKIRO2, with dfuOverEthernet false, this expects true in the first pass and
		// false in the second. A row with the default expects true in both.
		EXPECT_EQ(device->currentDriverSupportsDFU(), !ethernet || row.dfuOverEthernet);

		// Taken from the settings class, so rows need no extra column for models without settings.
		const bool nullSettings = row.settingsClass == typeid(NullSettings);
		// ArvexKIRO2 expects writable settings in the first pass and read-only ones in the second.
		// A NullSettings model expects read-only in both.
		EXPECT_EQ(device->settings->readOnly, nullSettings || (ethernet && !row.settingsWritableOverEthernet));
		// Does not depend on the transport: settings that are read-only over raw Ethernet must
		// still count as enabled.
		EXPECT_EQ(device->settings->disabled, nullSettings);
	}
}

// Compares the answers of the capability queries with the row, over the non-Ethernet stub only.
// The component version check comes last because it changes the device.
TEST_P(ModelCatalogueTest, CapabilityAnswers) {
	const CatalogueRow& row = GetParam();
	const auto device = row.make(StubDriverFactory(false));

	EXPECT_EQ(device->getScrivoStartAddressFlash(), row.scriptFlash);
	EXPECT_EQ(device->getScrivoStartAddressSD(), row.scriptSD);
	EXPECT_EQ(device->supportsEraseMemory(), row.eraseMemory);
	EXPECT_EQ(device->getEthernetActivationLineCount(), row.ethernetActivationLines);
	EXPECT_EQ(device->getUSBHostPowerCount(), row.usbHostPowers);
	EXPECT_EQ(device->getBackupPowerSupported(), row.backupPower);
	EXPECT_EQ(device->getEthPhyRegControlSupported(), row.phyRegisterControl);
	EXPECT_EQ(device->supportsAerlo(), row.aerlo);
	EXPECT_EQ(device->supportsLiveData(), row.liveData);
	EXPECT_EQ(device->getDiskCount(), row.disks);
	EXPECT_EQ(device->isOnlineSupported(), row.online);
	EXPECT_EQ(device->supportsTC10(), row.tc10);
	EXPECT_EQ(device->supportsGPTP(), row.gptp);
	EXPECT_EQ(device->requiresVehiclePower(), row.vehiclePower);
	// No model lists an internal network.
	EXPECT_EQ(device->isSupportedRXNetwork(Network(Network::NetID::MAIN51)), row.anyNetwork);
	// Receiving and sending are asked separately but share one column, so a model that allowed
	// only one direction would need a second column.
	EXPECT_EQ(device->isSupportedTXNetwork(Network(Network::NetID::MAIN51)), row.anyNetwork);

	// Must run before the entry below is added, as it tests the answer with no versions read yet.
	EXPECT_EQ(device->supportsComponentVersions(), row.componentVersionsAlways);
	// Adds one valid entry by hand, as if a version had been read. From then on the answer must be
	// true for every model, including rows where componentVersionsAlways is false.
	device->componentVersions.push_back(ComponentVersion{.valid = true, .identifier = 1});
	EXPECT_TRUE(device->supportsComponentVersions());
}

// The ends of the ranges that select by number.
TEST(ModelCatalogue, SerialRangesIncludeBothEnds) {
	// One serial and the class it must lead to; an empty model means that the finder must return
	// nothing.
	struct Case {
		const char* serial;
		std::optional<std::type_index> model;
	};
	// Each value lies at or next to a limit: 79999 is still ArvexKIRO, LR0299 and LR0300 are
	// neighbours on either side of a change of class, and 49999 and 140000 fall just outside the
	// numeric ranges. The lower ends 50000 and 80000 are covered by the serials in the table.
	const Case cases[] = {
	    {"79999", typeid(ArvexKIRO)},  {"139999", typeid(Brisko3)},   {"LR0299", typeid(ZelkLirr)},
	    {"LR0300", typeid(ZelkLirr2)}, {"LRZZZZ", typeid(ZelkLirr2)}, {"49999", std::nullopt},
	    {"140000", std::nullopt},
	};
	for (const Case& entry : cases) {
		// Names the serial in failure messages, since all cases run inside one test.
		SCOPED_TRACE(entry.serial);
		const auto found = FindWithSerial(entry.serial);
		// A failure ends the whole test and not just this case, so the remaining serials go
		// unchecked.
		ASSERT_EQ(found.size(), entry.model ? 1u : 0u);
		// For a case without a model both the result list and the optional are empty, so neither
		// may be dereferenced.
		if (entry.model) {
			EXPECT_EQ(std::type_index(typeid(*found[0])), *entry.model);
		}
	}
}

// The lambda turns the row name into the test name, giving for example
// EveryModel/ModelCatalogueTest.CapabilityAnswers/Lumex, which can be used to filter for one
// model. ValuesIn copies the rows, so the tests read those copies.
INSTANTIATE_TEST_SUITE_P(EveryModel, ModelCatalogueTest, ::testing::ValuesIn(Catalogue),
                         [](const ::testing::TestParamInfo<CatalogueRow>& info) { return info.param.name; });

} // namespace
} // namespace velnor::testing
