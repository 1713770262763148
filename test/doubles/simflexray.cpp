/*
 * Plays the controllers' side of the control command. The device hands each request to onControl,
 * which checks its framing, logs register accesses and buffer loads, and passes register traffic
 * on to read or write. A write to SUCC1 goes further to command, which moves the POC state, and
 * that state decides which later writes are kept. Busy flags run on reads instead of time: a
 * counter set by a write drops by one whenever the host reads the register that shows it. One
 * mutex guards the controllers, logs and trailing replies; read, write and command take no lock
 * themselves and rely on onControl holding it.
 */
#include "test/doubles/simflexray.h"

namespace velnor::sim {

namespace {

using namespace flexray;

constexpr uint8_t OpcodeRead = 1;
constexpr uint8_t OpcodeWrite = 2;
constexpr uint8_t OpcodeLoad = 3;
constexpr uint32_t SUCC1Busy = 0x80;
constexpr uint32_t SUCC1CommandBits = 0x0F;
constexpr uint32_t MHDSClearingRAMs = 0x80;
constexpr uint32_t IBCRBusy = 0x8000;
constexpr uint32_t EndiannessValue = 0x87654321;

constexpr uint8_t CommandConfig = 1;
constexpr uint8_t CommandReady = 2;
constexpr uint8_t CommandWakeup = 3;
constexpr uint8_t CommandRun = 4;
constexpr uint8_t CommandHalt = 6;
constexpr uint8_t CommandFreeze = 7;
constexpr uint8_t CommandSendMTS = 8;
constexpr uint8_t CommandAllowColdstart = 9;
constexpr uint8_t CommandClearRAMs = 12;

uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
	// No bounds check here or in u32, so callers must test the payload size first.
	return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
	// The casts come before the shifts because a byte of 0x80 or more shifted left by 24 as an int
	// would reach the sign bit.
	return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

bool inConfiguration(uint8_t state) {
	return state == DefaultConfig || state == Config;
}

// Registers whose contents belong to the input buffer and the host's
// handshakes rather than to the configuration.
bool writableInEveryState(uint16_t address) {
	return address == WRHS1 || address == WRHS2 || address == WRHS3 || address == IBCM || address == IBCR ||
	       address == LCK || address == SUCC1;
}

} // namespace

SimulatedFlexRay::SimulatedFlexRay(std::shared_ptr<SimulatedDevice> simulated, size_t count)
    : device(std::move(simulated)), controllers(count) {
	// The handler holds a plain this pointer, so the object must stay at its address while it is
	// registered.
	device->setHandler(CommandKey::Of(ControlCommand), [this](const HostMessage& m) { return onControl(m); });
}

SimulatedFlexRay::~SimulatedFlexRay() {
	// The destructor body runs before the members are destroyed, so the mutex and controllers
	// still exist while the handler is replaced.
	device->setHandler(CommandKey::Of(ControlCommand), nullptr);
}

std::vector<DeviceReply> SimulatedFlexRay::onControl(const HostMessage& message) {
	const std::vector<uint8_t>& p = message.payload;
	// The length field counts the opcode and its arguments, not the three bytes before them. A
	// read request has 7 bytes and carries length 4. The size test must come first, as u16 reads
	// bytes 1 and 2 and the switch reads byte 3.
	if (p.size() < 4 || u16(p, 1) != p.size() - 3)
		return {};
	std::lock_guard lock(mutex);
	const uint8_t index = p[0];
	if (index >= controllers.size())
		return {};
	Controller& controller = controllers[index];
	const auto now = std::chrono::steady_clock::now();
	switch (p[3]) {
		case OpcodeRead: {
			if (p.size() != 7)
				return {};
			// Word address 0x20 becomes byte address 0x80, which is SUCC1.
			const uint16_t address = static_cast<uint16_t>(u16(p, 4) * 4);
			// Logged before the silent check, so a read that gets no answer still shows in
			// accesses(). A read of several registers makes one entry, with the first address.
			log.push_back(RegisterAccess{index, false, address, 0, now});
			if (controller.faults.silent)
				return {};
			std::vector<uint8_t> reply = {index, OpcodeRead};
			for (uint8_t i = 0; i < p[6]; i++) {
				// Each register goes through read with its side effects, so a block read that
				// spans SUCC1, MHDS or IBCR also counts their busy flags down.
				const uint32_t value = read(controller, static_cast<uint16_t>(address + 4 * i));
				for (int byte = 0; byte < 4; byte++)
					reply.push_back(static_cast<uint8_t>(value >> (8 * byte)));
			}
			std::vector<DeviceReply> replies{DeviceReply{ControlNetId, std::move(reply)}};
			replies.insert(replies.end(), trailing.begin(), trailing.end());
			return replies;
		}
		case OpcodeWrite: {
			if (p.size() != 10)
				return {};
			const uint16_t address = static_cast<uint16_t>(u16(p, 4) * 4);
			const uint32_t value = u32(p, 6);
			// Logged whether or not write keeps the value.
			log.push_back(RegisterAccess{index, true, address, value, now});
			write(controller, address, value);
			return {};
		}
		case OpcodeLoad:
			// Byte 5 counts 32-bit words: two words make a request of 6 + 8 = 14 bytes. The test
			// for 6 bytes guards the access to that count.
			if (p.size() < 6 || p.size() != 6u + 4u * p[5])
				return {};
			loadLog.push_back(BufferLoad{index, p[4], std::vector<uint8_t>(p.begin() + 6, p.end())});
			return {};
		default:
			return {};
	}
}

uint32_t SimulatedFlexRay::read(Controller& controller, uint16_t address) {
	switch (address) {
		case SUCC1: {
			// The flag is taken before the counter drops, so a count of 1 gives exactly one busy
			// read. The counter also runs down under stuckBusy, but the flag then stays set.
			const bool busy = controller.faults.stuckBusy || controller.busyLeft > 0;
			if (controller.busyLeft > 0)
				controller.busyLeft--;
			return (controller.registers[SUCC1] & ~(SUCC1CommandBits | SUCC1Busy)) | controller.lastCommand |
			       (busy ? SUCC1Busy : 0);
		}
		case CCSV:
			return controller.state;
		case ENDN:
			return controller.faults.endianness.value_or(EndiannessValue);
		case MHDS: {
			const bool clearing = controller.clearingLeft > 0;
			if (clearing)
				controller.clearingLeft--;
			return clearing ? MHDSClearingRAMs : 0;
		}
		case IBCR: {
			const bool busy = controller.transferLeft > 0;
			if (busy)
				controller.transferLeft--;
			return (controller.registers[IBCR] & 0x7F) | (busy ? IBCRBusy : 0);
		}
		default:
			// A register that was never written is created here with value 0, the same value
			// written() reports for it.
			return controller.registers[address];
	}
}

void SimulatedFlexRay::write(Controller& controller, uint16_t address, uint32_t value) {
	// A write to another register, even a read-only one, breaks the unlock sequence. Reads do not
	// disturb it.
	if (address != LCK && address != SUCC1)
		controller.unlockStep = 0;
	if (address == CCSV || address == ENDN || address == MHDS)
		return;
	if (!writableInEveryState(address) && !inConfiguration(controller.state))
		return;
	switch (address) {
		case LCK:
			// 0xCE starts the sequence from any step, while 0x31 counts only straight after it. So
			// 0xCE, 0xCE, 0x31 unlocks, but a second 0x31 locks again.
			controller.unlockStep = value == 0xCE ? 1 : (value == 0x31 && controller.unlockStep == 1 ? 2 : 0);
			return;
		case SUCC1:
			// Tested before the command runs, so the write that takes CONFIG to READY can still
			// change the other bits.
			if (inConfiguration(controller.state))
				controller.registers[SUCC1] = value & ~(SUCC1CommandBits | SUCC1Busy);
			command(controller, static_cast<uint8_t>(value & SUCC1CommandBits));
			// Must follow command, which looks for step 2. The unlock is used up even when the
			// command is refused.
			controller.unlockStep = 0;
			return;
		case IBCR:
			controller.registers[IBCR] = value;
			// With IBCM bit 0 clear no header moves, yet the busy count below still starts.
			if (controller.registers[IBCM] & 1) {
				controller.buffers[static_cast<uint8_t>(value & 0x7F)] =
				    BufferHeader{controller.registers[WRHS1], controller.registers[WRHS2], controller.registers[WRHS3]};
			}
			controller.transferLeft = transferReads;
			return;
		default:
			controller.registers[address] = value;
	}
}

void SimulatedFlexRay::command(Controller& controller, uint8_t requested) {
	const uint8_t state = controller.state;
	const bool busy = controller.faults.stuckBusy || controller.busyLeft > 0;
	// Empty means refused. Commands that are accepted without a state change set it to the current
	// state.
	std::optional<uint8_t> next;
	switch (requested) {
		case CommandConfig:
			if (state == DefaultConfig || state == Ready || state == Config)
				next = Config;
			else if (state == Halt)
				next = DefaultConfig;
			break;
		case CommandReady:
			if ((state == Config && controller.unlockStep == 2) || state == NormalActive)
				next = Ready;
			break;
		case CommandWakeup:
			if (state == Ready)
				next = Ready;
			break;
		case CommandRun:
			if (state == Ready)
				next = NormalActive;
			break;
		case CommandHalt:
			if (state == NormalActive)
				next = Halt;
			break;
		case CommandFreeze:
			next = Halt;
			break;
		case CommandSendMTS:
			if (state == NormalActive)
				next = state;
			break;
		case CommandAllowColdstart:
			if (state == Ready || state == NormalActive)
				next = state;
			break;
		case CommandClearRAMs:
			if (inConfiguration(state)) {
				next = state;
				controller.buffers.clear();
				controller.clearingLeft = clearReads;
			}
			break;
		default:
			break;
	}
	// Applies to FREEZE too, although that command is accepted from any state.
	if (busy)
		next.reset();
	controller.lastCommand = next ? requested : 0;
	if (next)
		controller.state = *next;
	// A refused command restarts the count as well, so the host has to read SUCC1 until the flag
	// clears before it tries again.
	controller.busyLeft = busyReads;
}

uint8_t SimulatedFlexRay::pocState(uint8_t controller) const {
	std::lock_guard lock(mutex);
	return controllers.at(controller).state;
}

void SimulatedFlexRay::setPocState(uint8_t controller, uint8_t state) {
	std::lock_guard lock(mutex);
	// Changes the state alone; the unlock step, busy counters and registers stay as they are. An
	// unknown controller index throws std::out_of_range, as in the other accessors that use at().
	controllers.at(controller).state = state;
}

uint32_t SimulatedFlexRay::written(uint8_t controller, uint16_t address) const {
	std::lock_guard lock(mutex);
	const auto& registers = controllers.at(controller).registers;
	const auto found = registers.find(address);
	// Gives the stored value: a write ignored in the current state leaves the older one, SUCC1 is
	// held without its command and busy bits, and LCK is not stored at all.
	return found == registers.end() ? 0 : found->second;
}

std::optional<BufferHeader> SimulatedFlexRay::messageBuffer(uint8_t controller, uint8_t number) const {
	std::lock_guard lock(mutex);
	const auto& buffers = controllers.at(controller).buffers;
	const auto found = buffers.find(number);
	if (found == buffers.end())
		return std::nullopt;
	return found->second;
}

std::vector<BufferLoad> SimulatedFlexRay::loads() const {
	std::lock_guard lock(mutex);
	return loadLog;
}

std::vector<RegisterAccess> SimulatedFlexRay::accesses() const {
	std::lock_guard lock(mutex);
	return log;
}

std::vector<uint8_t> SimulatedFlexRay::commands(uint8_t controller) const {
	std::lock_guard lock(mutex);
	std::vector<uint8_t> written;
	for (const RegisterAccess& access : log) {
		// Taken from the log because the register does not keep the command bits. clearLog
		// therefore empties this list too.
		if (access.controller == controller && access.write && access.address == SUCC1)
			written.push_back(static_cast<uint8_t>(access.value & SUCC1CommandBits));
	}
	return written;
}

void SimulatedFlexRay::clearLog() {
	std::lock_guard lock(mutex);
	log.clear();
	loadLog.clear();
}

void SimulatedFlexRay::setTrailingTraffic(std::vector<DeviceReply> replies) {
	std::lock_guard lock(mutex);
	trailing = std::move(replies);
}

void SimulatedFlexRay::setFaults(uint8_t controller, ControllerFaults faults) {
	std::lock_guard lock(mutex);
	// Replaces the whole set, so passing a default ControllerFaults ends all faults of that
	// controller.
	controllers.at(controller).faults = faults;
}

} // namespace velnor::sim
