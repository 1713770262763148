#pragma once

// SimulatedServices: the small device services of a SimulatedDevice, read
// and answered byte by byte from their layouts (multi-byte values
// little-endian):
//
//   clock get      command 0x49             -> NetID 40 [8-byte clock image]
//   clock set      command 0x50 [8 bytes]   -> MAIN51 [0x50][status]
//                  image: [0][sec][min][hour][weekday][day][month][year-2000]
//   digital IO     command 0xE7 [6 bytes]   no answer; the bytes are kept
//   log data       command 0xF6 [0 or 1]    no answer; the switch is kept
//   features       extended 0x18            -> [0x18][len][u16 1][u16 n][u32 bits]
//   TC10 wake      extended 0x3D [u16 NetID] -> generic return naming 0x3D
//   TC10 sleep     extended 0x3E [u16 NetID] -> generic return naming 0x3E
//   TC10 status    extended 0x3F [u16 NetID] -> [0x3F][len][2 state bytes]
//   gPTP status    extended 0x19            -> [0x19][len][body as set]
//   PHY registers  command 0xEF [u16 n][1][8][n entries of 8 bytes]
//                  -> NetID 239, the same record with each entry's value:
//                  an entry with bit 0 of its byte 0 set writes its value,
//                  any other reads the register back (0 until written)
//
// A PHY request whose record does not hold together is not answered.
// Whole-key behaviours of the device (SimulatedDevice::setBehaviour) shape
// the answers as for every other command.
//
// Threads: the handlers run on the device's receiving thread; the other
// functions may be called from any thread.

#include "test/doubles/simulateddevice.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace velnor::sim {

namespace services {
inline constexpr uint8_t GetRTC = 0x49;
inline constexpr uint8_t SetRTC = 0x50;
inline constexpr uint8_t SetDigitalIO = 0xE7;
inline constexpr uint8_t EthernetPhyRegisterControl = 0xEF;
inline constexpr uint8_t SetLogDataEnabled = 0xF6;
inline constexpr uint16_t GetSupportedFeatures = 0x18;
inline constexpr uint16_t GetGPTPStatus = 0x19;
inline constexpr uint16_t RequestTC10Wake = 0x3D;
inline constexpr uint16_t RequestTC10Sleep = 0x3E;
inline constexpr uint16_t GetTC10Status = 0x3F;
inline constexpr uint16_t RTCNetId = 40;
inline constexpr uint16_t PhyRegisterNetId = 239;
} // namespace services

// What the services answer. Changeable at any time.
struct ServicesProfile {
	// What a clock get answers with; a clock set replaces it.
	std::vector<uint8_t> clockImage = {0, 0, 0, 0, 1, 1, 1, 24};
	// The data after the command byte of the clock set's answer.
	std::vector<uint8_t> clockSetAnswer = {1};
	uint16_t featureCount = 19;
	uint32_t featureBits = 0;
	int32_t tc10ReturnCode = 0;
	std::array<uint8_t, 2> tc10State = {0, 0};
	std::vector<uint8_t> gptpBody;
};

// One TC10 request as the device read it.
struct TC10Request {
	uint16_t command = 0;
	uint16_t netId = 0;
};

class SimulatedServices {
public:
	explicit SimulatedServices(std::shared_ptr<SimulatedDevice> device, ServicesProfile profile = {});
	~SimulatedServices();
	SimulatedServices(const SimulatedServices&) = delete;
	SimulatedServices& operator=(const SimulatedServices&) = delete;

	void updateProfile(const std::function<void(ServicesProfile&)>& change);
	ServicesProfile profile() const;

	// Every clock image the host set, in order.
	std::vector<std::vector<uint8_t>> clockSets() const;
	std::vector<std::vector<uint8_t>> digitalIOWrites() const;
	std::optional<bool> logDataEnabled() const;
	std::vector<TC10Request> tc10Requests() const;
	// Register contents, keyed by (Clause 45, PHY address, device address, register).
	using PhyRegisterKey = std::tuple<bool, uint8_t, uint8_t, uint16_t>;
	std::optional<uint16_t> phyRegister(PhyRegisterKey key) const;
	void setPhyRegister(PhyRegisterKey key, uint16_t value);

private:
	std::shared_ptr<SimulatedDevice> device;

	mutable std::mutex mutex;
	ServicesProfile current;
	std::vector<std::vector<uint8_t>> clockLog;
	std::vector<std::vector<uint8_t>> digitalIOLog;
	std::optional<bool> logData;
	std::vector<TC10Request> tc10Log;
	std::map<PhyRegisterKey, uint16_t> phyRegisters;

	std::vector<DeviceReply> onSetRTC(const HostMessage& message);
	std::vector<DeviceReply> onTC10(const HostMessage& message);
	std::vector<DeviceReply> onPhyRegisters(const HostMessage& message);
};

} // namespace velnor::sim
