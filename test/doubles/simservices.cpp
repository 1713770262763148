/*
 * Answers a set of small device commands from a changeable profile and records what the host sent.
 * The constructor registers the handlers on the shared device; they log requests, update the clock
 * image or the PHY registers, and build replies from the current profile. Tests change the profile
 * and read copies of the logs through the public methods, under the same mutex as the handlers.
 */
#include "test/doubles/simservices.h"

namespace velnor::sim {

namespace {

using namespace services;

constexpr size_t ClockImageSize = 8;
constexpr size_t PhyHeaderSize = 4;
constexpr size_t PhyEntrySize = 8;
constexpr size_t PhyMaxEntries = 128;

// Reads low byte first without a bounds check, so callers test the payload size beforehand.
uint16_t readU16(const std::vector<uint8_t>& bytes, size_t at) {
	return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::vector<DeviceReply> one(uint16_t netId, std::vector<uint8_t> payload) {
	return {DeviceReply{netId, std::move(payload)}};
}

} // namespace

SimulatedServices::SimulatedServices(std::shared_ptr<SimulatedDevice> simulated, ServicesProfile profile)
    : device(std::move(simulated)), current(std::move(profile)) {
	device->setHandler(CommandKey::Of(GetRTC), [this](const HostMessage&) {
		std::lock_guard lock(mutex);
		return one(RTCNetId, current.clockImage);
	});
	device->setHandler(CommandKey::Of(SetRTC), [this](const HostMessage& m) { return onSetRTC(m); });
	device->setHandler(CommandKey::Of(SetDigitalIO), [this](const HostMessage& m) {
		std::lock_guard lock(mutex);
		digitalIOLog.push_back(m.payload);
		return std::vector<DeviceReply>{};
	});
	device->setHandler(CommandKey::Of(SetLogDataEnabled), [this](const HostMessage& m) {
		std::lock_guard lock(mutex);
		// A payload of any other length leaves the switch as it was; logData stays empty until the
		// first one-byte request.
		if (m.payload.size() == 1)
			logData = m.payload[0] != 0;
		return std::vector<DeviceReply>{};
	});
	device->setHandler(CommandKey::Extended(GetSupportedFeatures), [this](const HostMessage&) {
		std::lock_guard lock(mutex);
		std::vector<uint8_t> body = {1, 0, static_cast<uint8_t>(current.featureCount),
		                             static_cast<uint8_t>(current.featureCount >> 8)};
		// Rounds up to whole 32-bit words: 19 features take (19 + 31) / 32 = 1 word, 33 take 2,
		// and 0 take none. Only the first word carries featureBits; further words are sent as
		// zero.
		for (size_t word = 0; word < (current.featureCount + 31u) / 32u; word++) {
			const uint32_t bits = word == 0 ? current.featureBits : 0;
			for (int i = 0; i < 4; i++)
				body.push_back(static_cast<uint8_t>(bits >> (8 * i)));
		}
		return one(netid::ExtendedCommand, extendedReply(GetSupportedFeatures, body));
	});
	device->setHandler(CommandKey::Extended(RequestTC10Wake), [this](const HostMessage& m) { return onTC10(m); });
	device->setHandler(CommandKey::Extended(RequestTC10Sleep), [this](const HostMessage& m) { return onTC10(m); });
	device->setHandler(CommandKey::Extended(GetTC10Status), [this](const HostMessage& m) { return onTC10(m); });
	device->setHandler(CommandKey::Extended(GetGPTPStatus), [this](const HostMessage&) {
		std::lock_guard lock(mutex);
		return one(netid::ExtendedCommand, extendedReply(GetGPTPStatus, current.gptpBody));
	});
	device->setHandler(CommandKey::Of(EthernetPhyRegisterControl),
	                   [this](const HostMessage& m) { return onPhyRegisters(m); });
}

// Each handler holds `this`, and the device may live on through other owners, so both key lists
// must match what the constructor registered.
SimulatedServices::~SimulatedServices() {
	for (uint8_t command : {GetRTC, SetRTC, SetDigitalIO, SetLogDataEnabled, EthernetPhyRegisterControl})
		device->setHandler(CommandKey::Of(command), nullptr);
	for (uint16_t id : {GetSupportedFeatures, RequestTC10Wake, RequestTC10Sleep, GetTC10Status, GetGPTPStatus})
		device->setHandler(CommandKey::Extended(id), nullptr);
}

// The callback runs under the mutex: calling profile() or another locking method from it would
// lock the same mutex twice.
void SimulatedServices::updateProfile(const std::function<void(ServicesProfile&)>& change) {
	std::lock_guard lock(mutex);
	change(current);
}

ServicesProfile SimulatedServices::profile() const {
	std::lock_guard lock(mutex);
	return current;
}

// Returns a copy, so the caller can go through it while the handlers append to the log.
std::vector<std::vector<uint8_t>> SimulatedServices::clockSets() const {
	std::lock_guard lock(mutex);
	return clockLog;
}

std::vector<std::vector<uint8_t>> SimulatedServices::digitalIOWrites() const {
	std::lock_guard lock(mutex);
	return digitalIOLog;
}

std::optional<bool> SimulatedServices::logDataEnabled() const {
	std::lock_guard lock(mutex);
	return logData;
}

std::vector<TC10Request> SimulatedServices::tc10Requests() const {
	std::lock_guard lock(mutex);
	return tc10Log;
}

std::optional<uint16_t> SimulatedServices::phyRegister(PhyRegisterKey key) const {
	std::lock_guard lock(mutex);
	const auto found = phyRegisters.find(key);
	if (found == phyRegisters.end())
		return std::nullopt;
	return found->second;
}

// For a key whose first element is false, the device address must be 0, since onPhyRegisters looks
// such registers up that way.
void SimulatedServices::setPhyRegister(PhyRegisterKey key, uint16_t value) {
	std::lock_guard lock(mutex);
	phyRegisters[key] = value;
}

std::vector<DeviceReply> SimulatedServices::onSetRTC(const HostMessage& message) {
	std::lock_guard lock(mutex);
	// Every payload is logged, even one of the wrong size, but only 8 bytes replace the image that
	// a clock get returns. The answer is the profile's in both cases.
	clockLog.push_back(message.payload);
	if (message.payload.size() == ClockImageSize)
		current.clockImage = message.payload;
	return one(netid::Main51, main51Reply(SetRTC, current.clockSetAnswer));
}

// Serves all three TC10 commands and tells them apart by the extended id. A payload too short for
// a NetID is still logged, with NetID 0, and answered.
std::vector<DeviceReply> SimulatedServices::onTC10(const HostMessage& message) {
	std::lock_guard lock(mutex);
	const uint16_t netId = message.payload.size() >= 2 ? readU16(message.payload, 0) : 0;
	tc10Log.push_back({message.extendedId, netId});
	if (message.extendedId == GetTC10Status)
		return one(netid::ExtendedCommand,
		           extendedReply(GetTC10Status, {current.tc10State[0], current.tc10State[1]}));
	return one(netid::ExtendedCommand, genericReturnReply(message.extendedId, current.tc10ReturnCode));
}

std::vector<DeviceReply> SimulatedServices::onPhyRegisters(const HostMessage& message) {
	const std::vector<uint8_t>& request = message.payload;
	if (request.size() < PhyHeaderSize)
		return {};
	const size_t count = readU16(request, 0);
	// The size must match the count exactly, for example 4 + 2 * 8 = 20 bytes for two entries.
	// This check keeps the entry pointers below inside the reply.
	if (request[2] != 1 || request[3] != PhyEntrySize || count == 0 || count > PhyMaxEntries ||
	    request.size() != PhyHeaderSize + count * PhyEntrySize)
		return {};
	// The reply starts as a copy of the request, so the header and the written entries go back
	// unchanged and only the values of read entries are filled in.
	std::vector<uint8_t> reply = request;
	std::lock_guard lock(mutex);
	for (size_t k = 0; k < count; k++) {
		uint8_t* entry = reply.data() + PhyHeaderSize + k * PhyEntrySize;
		const bool clause45 = (entry[0] & 0x04) != 0;
		// Without the Clause 45 bit, byte 3 is ignored and keyed as 0, so requests that differ
		// only in that byte reach the same register.
		const PhyRegisterKey key{clause45, entry[2], clause45 ? entry[3] : uint8_t(0),
		                         static_cast<uint16_t>(entry[4] | (entry[5] << 8))};
		// Entries are handled in order, so a read placed after a write to the same register in one
		// request returns the new value.
		if (entry[0] & 0x01) {
			phyRegisters[key] = static_cast<uint16_t>(entry[6] | (entry[7] << 8));
			continue;
		}
		const auto found = phyRegisters.find(key);
		// Reading an unwritten register gives 0 without creating it, so phyRegister() still
		// returns empty for that key.
		const uint16_t value = found == phyRegisters.end() ? 0 : found->second;
		entry[6] = static_cast<uint8_t>(value);
		entry[7] = static_cast<uint8_t>(value >> 8);
	}
	return one(PhyRegisterNetId, std::move(reply));
}

} // namespace velnor::sim
