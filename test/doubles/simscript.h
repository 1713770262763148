#pragma once

// SimulatedScript: the script engine of a SimulatedDevice. It keeps the
// engine's state and answers the script commands (one-byte commands,
// arguments little-endian):
//
//   0x42 stop script              -> stopped; NetID 0 [0x42]
//   0x43 start script [memory]    -> running from that memory; NetID 0 [0x43]
//   0xE0 script status            -> NetID 224, the 66-byte status with
//                                    byte 0 bit 2 set while running
//   0xEA erase [0][u32 sector][u32 count] -> logged; NetID 25 [u32 sector]
//   0xF4 preload                  -> NetID 244 [byte], one reply per byte of
//                                    the preload script ([1] by default)
//
// The status's other bytes are the test's (setStatus); the engine version,
// bytes 46-47, is what an upload is checked against.
//
// Threads: as SimulatedDevice; the handlers run on its receiving thread.

#include "test/doubles/simulateddevice.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velnor::sim {

namespace script {
inline constexpr uint8_t Stop = 0x42;
inline constexpr uint8_t Start = 0x43;
inline constexpr uint8_t Status = 0xE0;
inline constexpr uint8_t Erase = 0xEA;
inline constexpr uint8_t Preload = 0xF4;
inline constexpr uint16_t StatusNetId = 224;
inline constexpr uint16_t WriteDoneNetId = 25;
inline constexpr uint16_t PreloadNetId = 244;
inline constexpr size_t StatusSize = 66;
} // namespace script

struct EraseRequest {
	uint32_t sector = 0;
	uint32_t count = 0;
};

class SimulatedScript {
public:
	explicit SimulatedScript(std::shared_ptr<SimulatedDevice> device);
	~SimulatedScript();
	SimulatedScript(const SimulatedScript&) = delete;
	SimulatedScript& operator=(const SimulatedScript&) = delete;

	// Changes the status bytes the engine reports from now on.
	void setStatus(const std::function<void(std::vector<uint8_t>&)>& change);
	void setEngineVersion(uint16_t version);
	void setPreloadReplies(std::vector<uint8_t> firstBytes);

	bool running() const;
	// The memory the engine was last started from.
	std::optional<uint8_t> startedFrom() const;
	std::vector<EraseRequest> eraseRequests() const;

private:
	std::shared_ptr<SimulatedDevice> device;

	mutable std::mutex mutex;
	std::vector<uint8_t> status = std::vector<uint8_t>(script::StatusSize, 0);
	bool isRunning = false;
	std::optional<uint8_t> memory;
	std::vector<uint8_t> preload{1};
	std::vector<EraseRequest> erases;

	std::vector<DeviceReply> onStatus();
	std::vector<DeviceReply> onErase(const HostMessage& message);
};

} // namespace velnor::sim
