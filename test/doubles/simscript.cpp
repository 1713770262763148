/*
 * Plays the script engine by registering one handler per command on the shared device. Host
 * commands change or read the engine's state through these handlers, while tests prepare and
 * inspect the same state through the public methods. One mutex guards that state on both sides.
 */
#include "test/doubles/simscript.h"

#include "test/doubles/simreplies.h"

namespace velnor::sim {

namespace {

using namespace script;

// Does no bounds check: the caller must make sure that four bytes follow `at`.
uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t at) {
	uint32_t value = 0;
	for (size_t i = 0; i < 4; i++)
		value |= uint32_t(bytes[at + i]) << (8 * i);
	return value;
}

std::vector<DeviceReply> EngineReply(uint8_t command) {
	return {DeviceReply{netid::Arvex, {command}}};
}

} // namespace

SimulatedScript::SimulatedScript(std::shared_ptr<SimulatedDevice> simulated) : device(std::move(simulated)) {
	// Stopping leaves `memory` alone, so startedFrom() still tells the last start afterwards.
	device->setHandler(CommandKey::Of(Stop), [this](const HostMessage&) {
		std::lock_guard lock(mutex);
		isRunning = false;
		return EngineReply(Stop);
	});
	device->setHandler(CommandKey::Of(Start), [this](const HostMessage& message) {
		std::lock_guard lock(mutex);
		isRunning = true;
		memory = message.payload.empty() ? std::nullopt : std::optional<uint8_t>(message.payload[0]);
		return EngineReply(Start);
	});
	device->setHandler(CommandKey::Of(Status), [this](const HostMessage&) { return onStatus(); });
	device->setHandler(CommandKey::Of(Erase), [this](const HostMessage& message) { return onErase(message); });
	device->setHandler(CommandKey::Of(Preload), [this](const HostMessage&) {
		std::lock_guard lock(mutex);
		std::vector<DeviceReply> replies;
		for (const uint8_t first : preload)
			replies.push_back(DeviceReply{PreloadNetId, {first}});
		return replies;
	});
}

// The handlers capture `this` and the shared device may outlive this object, so each key set in
// the constructor is cleared here. A new handler needs its key in this list too.
SimulatedScript::~SimulatedScript() {
	for (const uint8_t command : {Stop, Start, Status, Erase, Preload})
		device->setHandler(CommandKey::Of(command), nullptr);
}

// `change` runs with the mutex held, so it must not call this object's locking methods. The resize
// restores 66 bytes whatever it did, which keeps the fixed indexes 0, 46 and 47 valid.
void SimulatedScript::setStatus(const std::function<void(std::vector<uint8_t>&)>& change) {
	std::lock_guard lock(mutex);
	change(status);
	status.resize(StatusSize);
}

void SimulatedScript::setEngineVersion(uint16_t version) {
	setStatus([version](std::vector<uint8_t>& bytes) {
		bytes[46] = uint8_t(version);
		bytes[47] = uint8_t(version >> 8);
	});
}

void SimulatedScript::setPreloadReplies(std::vector<uint8_t> firstBytes) {
	std::lock_guard lock(mutex);
	preload = std::move(firstBytes);
}

bool SimulatedScript::running() const {
	std::lock_guard lock(mutex);
	return isRunning;
}

std::optional<uint8_t> SimulatedScript::startedFrom() const {
	std::lock_guard lock(mutex);
	return memory;
}

std::vector<EraseRequest> SimulatedScript::eraseRequests() const {
	std::lock_guard lock(mutex);
	return erases;
}

std::vector<DeviceReply> SimulatedScript::onStatus() {
	std::lock_guard lock(mutex);
	std::vector<uint8_t> reply = status;
	// Bit 2 comes from isRunning, whatever the test stored: a stored 0xFF is reported as 0xFB
	// while stopped.
	reply[0] = uint8_t((reply[0] & ~0x04) | (isRunning ? 0x04 : 0));
	return {DeviceReply{StatusNetId, reply}};
}

std::vector<DeviceReply> SimulatedScript::onErase(const HostMessage& message) {
	// One leading byte, whose value is not checked, plus two u32 values make 9; any other size is
	// neither logged nor answered.
	if (message.payload.size() != 9)
		return {};
	std::lock_guard lock(mutex);
	const EraseRequest request{ReadU32(message.payload, 1), ReadU32(message.payload, 5)};
	erases.push_back(request);
	std::vector<uint8_t> done(4);
	for (size_t i = 0; i < 4; i++)
		done[i] = uint8_t(request.sector >> (8 * i));
	return {DeviceReply{WriteDoneNetId, done}};
}

} // namespace velnor::sim
