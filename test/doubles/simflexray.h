#pragma once

// SimulatedFlexRay: the E-Ray FlexRay communication controllers inside a
// SimulatedDevice, as their registers answer the host. Written from the
// E-Ray register descriptions and the FlexRay control command's layout
// (multi-byte fields little-endian; registers travel as word addresses, the
// byte address / 4):
//
//   command 0xF3 [controller][u16 length][opcode][arguments]
//     opcode 1 read    [u16 word address][count]   -> NetID 243 [controller][1][count u32 values]
//     opcode 2 write   [u16 word address][u32 value]   no answer
//     opcode 3 load    [buffer][words][data]           no answer; noted as a load
//
// What the registers do:
//   SUCC1  bits 0-3 take a CHI command; they read back the command when the
//          controller accepted it and 0 when not; bit 7 (PBSY) reads set for
//          `busyReads` reads after each command. The other bits change only
//          in DEFAULT_CONFIG and CONFIG.
//   CCSV   bits 0-5 the POC state (read only).
//   LCK    0xCE then 0x31 unlock the next SUCC1 write, the only one that can
//          take CONFIG to READY.
//   MHDS   bit 7 reads set for `clearReads` reads after CLEAR_RAMS.
//   ENDN   0x87654321 (read only).
//   WRHS1-3, IBCM  the input buffer, writable in every state.
//   IBCR   writing a buffer number with IBCM bit 0 set moves WRHS1-3 into that
//          message buffer; bit 15 reads set for `transferReads` reads after.
//   The cluster and node registers (SUCC2 to GTUC11, MRC) keep what is
//   written in DEFAULT_CONFIG and CONFIG and ignore it otherwise.
//
// POC states: DEFAULT_CONFIG 0, READY 1, NORMAL_ACTIVE 2, HALT 4, CONFIG 15.
// Accepted commands: CONFIG in 0 (-> 15), 1 (-> 15), 4 (-> 0) and 15; READY in
// CONFIG when unlocked and in 2 (-> 1); WAKEUP in 1; RUN in 1 (-> 2); HALT in
// 2 (-> 4); FREEZE in every state (-> 4); SEND_MTS in 2; ALLOW_COLDSTART in 1
// and 2; CLEAR_RAMS in 0 and 15 (empties the message buffers). A command
// written while PBSY reads set is not accepted.
//
// Faults per controller: `silent` answers no read; `stuckBusy` keeps PBSY set;
// `endianness` replaces what ENDN reads.
//
// Threads: the handler runs on the device's receiving thread; the other
// functions may be called from any thread.

#include "test/doubles/simulateddevice.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velnor::sim {

namespace flexray {
inline constexpr uint8_t ControlCommand = 0xF3;
inline constexpr uint16_t ControlNetId = 243;
inline constexpr uint16_t SUCC1 = 0x080;
inline constexpr uint16_t CCSV = 0x100;
inline constexpr uint16_t LCK = 0x01C;
inline constexpr uint16_t MRC = 0x300;
inline constexpr uint16_t MHDS = 0x310;
inline constexpr uint16_t ENDN = 0x3F4;
inline constexpr uint16_t WRHS1 = 0x500;
inline constexpr uint16_t WRHS2 = 0x504;
inline constexpr uint16_t WRHS3 = 0x508;
inline constexpr uint16_t IBCM = 0x510;
inline constexpr uint16_t IBCR = 0x514;
inline constexpr uint8_t DefaultConfig = 0;
inline constexpr uint8_t Ready = 1;
inline constexpr uint8_t NormalActive = 2;
inline constexpr uint8_t Halt = 4;
inline constexpr uint8_t Config = 15;
} // namespace flexray

// One register access of the host, as the controller saw it.
struct RegisterAccess {
	uint8_t controller = 0;
	bool write = false;
	uint16_t address = 0; // byte address
	uint32_t value = 0;   // writes: the value written
	std::chrono::steady_clock::time_point at;
	bool operator==(const RegisterAccess& other) const {
		return controller == other.controller && write == other.write && address == other.address &&
		       value == other.value;
	}
};

// The header section a message buffer received through the input buffer.
struct BufferHeader {
	uint32_t wrhs1 = 0;
	uint32_t wrhs2 = 0;
	uint32_t wrhs3 = 0;
	bool operator==(const BufferHeader&) const = default;
};

// Frame data the host loaded into a transmit buffer.
struct BufferLoad {
	uint8_t controller = 0;
	uint8_t buffer = 0;
	std::vector<uint8_t> data;
	bool operator==(const BufferLoad&) const = default;
};

struct ControllerFaults {
	bool silent = false;
	bool stuckBusy = false;
	// What ENDN reads in place of the E-Ray's constant.
	std::optional<uint32_t> endianness;
};

class SimulatedFlexRay {
public:
	explicit SimulatedFlexRay(std::shared_ptr<SimulatedDevice> device, size_t controllers = 2);
	~SimulatedFlexRay();
	SimulatedFlexRay(const SimulatedFlexRay&) = delete;
	SimulatedFlexRay& operator=(const SimulatedFlexRay&) = delete;

	uint8_t pocState(uint8_t controller) const;
	void setPocState(uint8_t controller, uint8_t state);
	// What the host last wrote to a register (0 when never written).
	uint32_t written(uint8_t controller, uint16_t address) const;
	std::optional<BufferHeader> messageBuffer(uint8_t controller, uint8_t number) const;
	std::vector<BufferLoad> loads() const;
	std::vector<RegisterAccess> accesses() const;
	// The commands the host wrote to SUCC1, in order, accepted or not.
	std::vector<uint8_t> commands(uint8_t controller) const;
	void clearLog();
	void setFaults(uint8_t controller, ControllerFaults faults);
	// Sent right behind every read reply in the same write, as the traffic
	// of a busy link around it.
	void setTrailingTraffic(std::vector<DeviceReply> replies);

	std::atomic<int> busyReads{1};
	std::atomic<int> clearReads{2};
	std::atomic<int> transferReads{1};

private:
	struct Controller {
		uint8_t state = flexray::DefaultConfig;
		std::map<uint16_t, uint32_t> registers;
		uint8_t lastCommand = 0;
		int busyLeft = 0;
		int clearingLeft = 0;
		int transferLeft = 0;
		int unlockStep = 0;
		std::map<uint8_t, BufferHeader> buffers;
		ControllerFaults faults;
	};

	std::shared_ptr<SimulatedDevice> device;
	mutable std::mutex mutex;
	std::vector<Controller> controllers;
	std::vector<RegisterAccess> log;
	std::vector<BufferLoad> loadLog;
	std::vector<DeviceReply> trailing;

	std::vector<DeviceReply> onControl(const HostMessage& message);
	uint32_t read(Controller& controller, uint16_t address);
	void write(Controller& controller, uint16_t address, uint32_t value);
	void command(Controller& controller, uint8_t command);
};

} // namespace velnor::sim
