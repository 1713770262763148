#pragma once

// SimulatedAerlo: the wireless module of a SimulatedDevice. The host sends
// it records as the arguments of command 0xDD, [u16 word][u16 body length]
// [body], and it answers each on NetID 221 (all little-endian):
//
//   0x10 GetAll       -> [10 00][len][0][status flags][u16 sleep value]
//                        [u16 count][38-byte captures][VIN flags][0]
//   0x11 ClearUploads [a mask byte per capture]
//                     -> clears those uploads' presence bits; Result
//   0x12 SetSignal [u16 signal][8 value bytes] -> stores them; Result
//   0x13 GetSignal [u16 signal]
//                     -> [13 00][0A 00][u16 signal][4 bytes][u32 value]
//   0x16 GetVIN       -> [16 00][12 00][the VIN, NUL-padded to 18 bytes]
//   Result            =  [14 00][04 00][u16 word answered][u16 1: success]
//
// Threads: as SimulatedDevice; the handler runs on its receiving thread.

#include "test/doubles/simulateddevice.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velnor::sim {

namespace aerlo {
inline constexpr uint8_t Command = 0xDD;
inline constexpr uint16_t NetId = 221;
inline constexpr uint16_t GetAll = 0x10;
inline constexpr uint16_t ClearUploads = 0x11;
inline constexpr uint16_t SetSignal = 0x12;
inline constexpr uint16_t GetSignal = 0x13;
inline constexpr uint16_t Result = 0x14;
inline constexpr uint16_t GetVIN = 0x16;
inline constexpr uint16_t SleepRequest = 0x6D;
inline constexpr uint16_t VINEnabled = 0x7D;
} // namespace aerlo

// One capture as the module holds it.
struct AerloCapture {
	struct Upload {
		bool present = false;
		uint32_t first = 0;
		uint32_t second = 0;
	};
	uint16_t word = 0;
	uint8_t flags = 0; // bits 0-3 flags, 4-6 uploads - 1, 7 overflow
	uint8_t nibble = 0;
	uint32_t value = 0;
	std::array<Upload, 2> uploads;

	std::vector<uint8_t> encode() const;
};

class SimulatedAerlo {
public:
	explicit SimulatedAerlo(std::shared_ptr<SimulatedDevice> device);
	~SimulatedAerlo();
	SimulatedAerlo(const SimulatedAerlo&) = delete;
	SimulatedAerlo& operator=(const SimulatedAerlo&) = delete;

	void setCaptures(std::vector<AerloCapture> captures);
	std::vector<AerloCapture> captures() const;
	void setSleepRequest(bool requested, uint16_t value = 0);
	void setVIN(std::string vin, bool available = true);
	void setSignalValue(uint16_t signal, uint32_t value);
	// The 8 value bytes last set for a signal.
	std::vector<uint8_t> signalBytes(uint16_t signal) const;
	// The records the host sent, in order.
	std::vector<std::vector<uint8_t>> records() const;

private:
	std::shared_ptr<SimulatedDevice> device;

	mutable std::mutex mutex;
	std::vector<AerloCapture> held;
	bool sleepRequested = false;
	uint16_t sleepValue = 0;
	std::string vin;
	bool vinAvailable = false;
	std::map<uint16_t, uint32_t> signalValues;
	std::map<uint16_t, std::vector<uint8_t>> setSignals;
	std::vector<std::vector<uint8_t>> log;

	std::vector<DeviceReply> onRecord(const HostMessage& message);
};

} // namespace velnor::sim
