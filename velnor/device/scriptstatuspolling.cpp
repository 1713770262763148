/*
 * Polls a device's script status and tells registered callbacks which values have changed.
 * Registering a callback starts the poller thread if none is running; each poll reads one status
 * message, walks the field table and compares the values with those last stored. The poller and
 * the registering threads share the callback slots and stored values under scriptStatusMutex.
 * Removing the last callback asks the thread to stop.
 */
#include "velnor/communication/message/scriptstatusmessage.h"
#include "velnor/device/device.h"

#include <utility>

namespace velnor {

namespace {

using Key = Device::ScriptStatus;

// A null `value` marks a field that is not read from the message but computed during the poll.
struct StatusField {
	Key key;
	uint64_t (*value)(const ScriptStatusMessage&);
};

// In the order the callbacks hear of changes; ReplyWord12Changed follows
// ReplyWord12 and is worked out from it.
constexpr StatusField StatusFields[] = {
    {Key::ScrivoRunning, [](const ScriptStatusMessage& s) -> uint64_t { return s.scrivoRunning; }},
    {Key::ReplyFlag1, [](const ScriptStatusMessage& s) -> uint64_t { return s.replyFlag1; }},
    {Key::ReplyWord4, [](const ScriptStatusMessage& s) -> uint64_t { return s.replyWord4; }},
    {Key::ReplyWord8, [](const ScriptStatusMessage& s) -> uint64_t { return s.replyWord8; }},
    {Key::ReplyWord12, [](const ScriptStatusMessage& s) -> uint64_t { return s.replyWord12; }},
    {Key::ReplyWord12Changed, nullptr},
    {Key::ReplyWord16, [](const ScriptStatusMessage& s) -> uint64_t { return s.replyWord16; }},
    {Key::ReplyWord20, [](const ScriptStatusMessage& s) -> uint64_t { return s.replyWord20; }},
    {Key::LastSector, [](const ScriptStatusMessage& s) -> uint64_t { return s.lastSector; }},
    {Key::ReplyWord28, [](const ScriptStatusMessage& s) -> uint64_t { return s.replyWord28; }},
    {Key::ReplyQuad32, [](const ScriptStatusMessage& s) -> uint64_t { return s.replyQuad32; }},
    {Key::ReplyHalf44, [](const ScriptStatusMessage& s) -> uint64_t { return s.replyHalf44; }},
    {Key::ScrivoVersion, [](const ScriptStatusMessage& s) -> uint64_t { return s.scrivoVersion; }},
    {Key::ReplyHalf48, [](const ScriptStatusMessage& s) -> uint64_t { return s.replyHalf48; }},
    {Key::ReplyByte58, [](const ScriptStatusMessage& s) -> uint64_t { return s.replyByte58; }},
    {Key::ReplyByte59, [](const ScriptStatusMessage& s) -> uint64_t { return s.replyByte59; }},
    {Key::ReplyHalf62, [](const ScriptStatusMessage& s) -> uint64_t { return s.replyHalf62; }},
};

} // namespace

std::function<void()> Device::addScriptStatusCallback(ScriptStatus key, std::function<void(uint64_t)> callback) {
	// On a closed device the caller gets an empty function, which must be tested before it is
	// called.
	if (!isOpen()) {
		report(APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error);
		return {};
	}
	std::unique_lock lock(scriptStatusMutex);
	// Started before the slot is stored: a refused start then leaves no slot behind, and the new
	// thread cannot poll until this lock is released, by which time the callback is in place.
	if (!scriptStatusThread.start(lock, [this](std::unique_lock<std::mutex>& held) { pollScriptStatus(held); }))
		return refuseRegistration(std::move(lock));
	auto& slots = scriptStatusCallbacks[key];
	// The index identifies the callback to its remover. Removal empties a slot and never erases
	// it, so the indexes held by other removers stay right.
	const size_t slot = slots.size();
	slots.push_back(std::move(callback));
	// The weak pointer lets the remover outlive the device: `this` is used only inside whileAlive,
	// after the lifetime is known to exist. A second call finds the slot already empty.
	return [this, lifetime = std::weak_ptr(callbackLifetime), key, slot] {
		const auto alive = lifetime.lock();
		if (!alive)
			return;
		// The callback goes once the remover has left the device: it may hold
		// the device's last owner.
		std::function<void(uint64_t)> removed;
		alive->whileAlive([&] { removed = removeScriptStatusCallback(key, slot); });
	};
}

std::function<void(uint64_t)> Device::removeScriptStatusCallback(ScriptStatus key, size_t slot) {
	std::function<void(uint64_t)> removed;
	std::unique_lock lock(scriptStatusMutex);
	if (const auto found = scriptStatusCallbacks.find(key); found != scriptStatusCallbacks.end() && slot < found->second.size())
		removed = std::exchange(found->second[slot], nullptr);
	// The lock moves along, so no registration can slip in between the check for remaining
	// callbacks and the stop request.
	stopScriptStatusThreadIfNecessary(std::move(lock));
	return removed;
}

void Device::stopScriptStatusThreadIfNecessary(std::unique_lock<std::mutex> lock) {
	for (const auto& [key, slots] : scriptStatusCallbacks) {
		for (const auto& callback : slots) {
			if (callback)
				return;
		}
	}
	scriptStatusThread.stop(std::move(lock));
}

// True for the first value of a key and for each one that differs from the stored value: 5, 5, 7
// gives true, false, true.
bool Device::updateScriptStatusValue(ScriptStatus key, uint64_t value) {
	const auto [entry, added] = scriptStatusValues.try_emplace(key, value);
	if (added)
		return true;
	if (entry->second == value)
		return false;
	entry->second = value;
	return true;
}

bool Device::notifyScriptStatusCallback(std::unique_lock<std::mutex>& lock, ScriptStatus key, uint64_t value) {
	// Each callback is taken under the lock just before it is called, so that
	// one removed meanwhile, even by another of its key, is not called. Slots
	// never move; those added meanwhile hear only of later changes.
	const auto found = scriptStatusCallbacks.find(key);
	const size_t slots = found == scriptStatusCallbacks.end() ? 0 : found->second.size();
	for (size_t slot = 0; slot < slots; slot++) {
		// Registrations of other keys may have rehashed the map meanwhile.
		auto callback = scriptStatusCallbacks[key][slot];
		if (callback && !callWithoutLock(lock, [callback = std::move(callback), value] { callback(value); }))
			return false;
	}
	return true;
}

void Device::pollScriptStatus(std::unique_lock<std::mutex>& lock) {
	const auto status = getScriptStatus();
	// A failed read leaves the stored values alone, so the next good poll compares with the last
	// ones read.
	if (!status)
		return;
	bool word12Changed = false;
	for (const auto& field : StatusFields) {
		// ReplyWord12Changed takes the result of the ReplyWord12 row just before it. If
		// ReplyWord12 reads 5, 5, 7, 8 from the first poll on, this value is 1, 0, 1, 1, and its
		// callbacks hear 1, 0, 1: the last 1 is no change.
		const uint64_t value = field.value ? field.value(*status) : uint64_t(word12Changed);
		const bool changed = updateScriptStatusValue(field.key, value);
		if (field.key == ScriptStatus::ReplyWord12)
			word12Changed = changed;
		// Ends the poll at once when notifying reports false; neither the device's members nor the
		// lock may be used after that.
		if (changed && !notifyScriptStatusCallback(lock, field.key, value))
			return;
	}
}

} // namespace velnor
