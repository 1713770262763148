/*
 * Talks to a device's Aerlo module by request and answer, and turns what a repeated status poll
 * finds into callbacks. Registering a callback starts the poller thread, and the remover handed
 * back stops it once no callback is held. Each poll asks for the whole status, hands out uploads
 * and clears them on the module, then announces sleep requests and VIN availability. Polls, direct
 * queries and the callback lists share aerloMutex, so one request is under way at a time. The lock
 * is dropped around user callbacks, which may therefore call back into the device or even destroy
 * it.
 */
#include "velnor/communication/message/aerlocommandpacket.h"
#include "velnor/device/device.h"

#include <any>
#include <map>
#include <utility>

namespace velnor {

namespace {

using namespace std::chrono_literals;
using Severity = APIEvent::Severity;
using Type = APIEvent::Type;
using Word = Aerlo::CommandPacket::Command;

// Callers hold aerloMutex while they wait, so a silent module can keep other Aerlo calls and
// removers blocked this long for each request.
constexpr auto RequestTimeout = 1000ms;

// The module's answer to one request: a late answer to another request
// (the previous poll's, say) must not stand for this one.
class AnswerTo : public MessageFilter {
public:
	explicit AnswerTo(Word word) : MessageFilter(Message::Type::AerloCommandResponse), word(uint16_t(word)) {}

	bool match(const std::shared_ptr<Message>& message) const override {
		if (!MessageFilter::match(message))
			return false;
		const auto* response = dynamic_cast<const Aerlo::ResponseMessage*>(message.get());
		return response && response->responseTo == word;
	}

private:
	uint16_t word;
};

// One filter per request word, made once and shared by every device.
const std::shared_ptr<MessageFilter>& FilterFor(Word word) {
	// A word missing from this list makes the at() below throw, so a new request needs its entry
	// here as well.
	static const auto filters = [] {
		std::map<Word, std::shared_ptr<MessageFilter>> made;
		for (const Word request : {Word::GetAll, Word::ClearUploads, Word::SetSignal, Word::GetSignal, Word::GetVIN})
			made.emplace(request, std::make_shared<AnswerTo>(request));
		return made;
	}();
	return filters.at(word);
}

// The module lets the device sleep at 0, and keeps it awake at this value.
constexpr ScrivoFixedPointValue SleepAllowed{};
constexpr ScrivoFixedPointValue SleepRefused{{0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}};

Device::AerloUpload MakeUpload(const Aerlo::CaptureInfo& capture, size_t entry) {
	Device::AerloUpload upload;
	const uint8_t flags = capture.captureFlags();
	// Flags of 0x05, for example, set flagBit0 and flagBit2. These and the capture fields are the
	// same for all uploads of one capture; uploadFirst and uploadSecond depend on the entry.
	upload.flagBit0 = flags & 0x01;
	upload.flagBit1 = flags & 0x02;
	upload.flagBit2 = flags & 0x04;
	upload.flagBit3 = flags & 0x08;
	upload.captureValue = capture.captureValue();
	upload.captureNibble = capture.captureNibble();
	upload.captureWord = capture.captureWord();
	upload.uploadFirst = capture.uploadFirst(entry);
	upload.uploadSecond = capture.uploadSecond(entry);
	return upload;
}

// Takes both slot shapes: capture slots are bare functions, while sleep and VIN slots pair the
// function with a notified mark.
template <typename Slots>
bool AnyHeld(const Slots& slots) {
	for (const auto& slot : slots) {
		if constexpr (requires { slot.callback; }) {
			if (slot.callback)
				return true;
		} else if (slot) {
			return true;
		}
	}
	return false;
}

// The first free slot, appended when none is.
template <typename Slots, typename Callback>
size_t Place(Slots& slots, Callback callback) {
	for (size_t i = 0; i < slots.size(); i++) {
		if (!slots[i].callback) {
			// A reused slot starts with its mark cleared, or the new callback would miss an event
			// its predecessor was already told about.
			slots[i] = {std::move(callback), false};
			return i;
		}
	}
	slots.push_back({std::move(callback), false});
	return slots.size() - 1;
}

} // namespace

// Returns null when no matching answer came, since the cast passes a null reply on. A refusal by
// the module is a non-null reply with success unset, so callers check both.
std::shared_ptr<Aerlo::ResponseMessage> Device::aerloRequest(Aerlo::CommandPacket::Command word,
                                                             const std::vector<uint8_t>& record) const {
	const auto reply = com->waitForMessageSync([&] { return com->sendCommand(Command::AerloCommand, record); },
	                                           FilterFor(word), RequestTimeout);
	return std::dynamic_pointer_cast<Aerlo::ResponseMessage>(reply);
}

bool Device::aerloAvailable() const {
	if (!isOpen()) {
		report(Type::DeviceCurrentlyClosed, Severity::Error);
		return false;
	}
	if (!supportsAerlo()) {
		report(Type::AerloNotSupported, Severity::Error);
		return false;
	}
	return true;
}

// The remover may outlive the device: it holds a weak reference and does nothing once
// callbackLifetime is gone. It empties a slot instead of erasing it, because other removers
// remember their slots by index.
std::function<void()> Device::aerloRemover(std::function<std::any(Device&)> remove) {
	return [this, lifetime = std::weak_ptr(callbackLifetime), remove = std::move(remove)] {
		const auto alive = lifetime.lock();
		if (!alive)
			return;
		// The callback goes once the remover has left the device: it may hold
		// the device's last owner.
		std::any removed;
		alive->whileAlive([&] {
			std::unique_lock lock(aerloMutex);
			removed = remove(*this);
			stopAerloThreadIfNecessary(std::move(lock));
		});
	};
}

// The lock argument shows that the caller holds aerloMutex. Registration starts the thread before
// storing the callback, so a failed start leaves no slot to undo.
bool Device::startAerloThread(const std::unique_lock<std::mutex>& lock) {
	return aerloThread.start(lock, [this](std::unique_lock<std::mutex>& held) { aerloThreadBody(held); });
}

std::function<void()> Device::addNewCaptureCallback(std::function<void(AerloUpload)> callback) {
	if (!aerloAvailable())
		return {};
	std::unique_lock lock(aerloMutex);
	if (!startAerloThread(lock))
		return refuseRegistration(std::move(lock));
	size_t slot = 0;
	while (slot < captureCallbacks.size() && captureCallbacks[slot])
		slot++;
	if (slot == captureCallbacks.size())
		captureCallbacks.emplace_back();
	captureCallbacks[slot] = std::move(callback);
	return aerloRemover(
	    [slot](Device& device) -> std::any { return std::exchange(device.captureCallbacks[slot], nullptr); });
}

std::function<void()> Device::addSleepRequestedCallback(std::function<void(uint16_t)> callback) {
	if (!aerloAvailable())
		return {};
	std::unique_lock lock(aerloMutex);
	if (!startAerloThread(lock))
		return refuseRegistration(std::move(lock));
	const size_t slot = Place(sleepCallbacks, std::move(callback));
	return aerloRemover(
	    [slot](Device& device) -> std::any { return std::exchange(device.sleepCallbacks[slot].callback, nullptr); });
}

std::function<void()> Device::addVINAvailableCallback(std::function<void()> callback) {
	if (!aerloAvailable())
		return {};
	std::unique_lock lock(aerloMutex);
	if (!startAerloThread(lock))
		return refuseRegistration(std::move(lock));
	const size_t slot = Place(vinCallbacks, std::move(callback));
	return aerloRemover(
	    [slot](Device& device) -> std::any { return std::exchange(device.vinCallbacks[slot].callback, nullptr); });
}

// Must be entered with aerloMutex held. Ownership of the lock passes to stop() when the last
// callback is gone; otherwise it is released on return.
void Device::stopAerloThreadIfNecessary(std::unique_lock<std::mutex> lock) {
	if (AnyHeld(captureCallbacks) || AnyHeld(sleepCallbacks) || AnyHeld(vinCallbacks))
		return;
	aerloThread.stop(std::move(lock));
}

// Runs a user callback with the lock released and swallows what it throws, so that one bad
// callback does not end the poll. True means the lock is held again. False means the device is
// gone and the lock is not held: callers must return at once without touching any member.
bool Device::callWithoutLock(std::unique_lock<std::mutex>& lock, std::function<void()> call) {
	lock.unlock();
	bool threw = false;
	try {
		call();
	} catch (...) {
		threw = true;
	}
	// What the call holds may be the device's last owner: it goes before the
	// lock is taken again.
	call = nullptr;
	// Comes before report() and lock(), as both would use the destroyed device.
	if (PollerThread::ownerDestroyed())
		return false;
	if (threw)
		report(Type::Unknown, Severity::Error);
	lock.lock();
	return true;
}

void Device::aerloThreadBody(std::unique_lock<std::mutex>& lock) {
	const auto reply = aerloRequest(Word::GetAll, Aerlo::CommandPacket::GetAllHeader::Encode());
	if (!reply || !reply->success || !reply->status) {
		report(Type::AerloStackCommunicationError, Severity::Error);
		return;
	}
	// Refers into reply, which this function keeps alive, so the status stays readable while
	// callbacks run unlocked.
	const Aerlo::ModuleStatus& status = *reply->status;
	if (AnyHeld(captureCallbacks) && !deliverUploads(lock, status.captures))
		return;

	if (status.statusFlags & 0x01) {
		// Walked by index: callbacks may register or remove others meanwhile.
		for (size_t i = 0; i < sleepCallbacks.size(); i++) {
			if (!sleepCallbacks[i].callback || sleepCallbacks[i].notified)
				continue;
			// Marked before the call, because the slot may be emptied and reused while the lock is
			// away. With the flag at 1, 1, 0, 1 over four polls, a callback runs on the first and
			// the fourth.
			sleepCallbacks[i].notified = true;
			if (!callWithoutLock(
			        lock, [callback = sleepCallbacks[i].callback, value = status.sleepValue] { callback(value); }))
				return;
		}
	} else {
		// The next request is news again.
		for (auto& slot : sleepCallbacks)
			slot.notified = false;
	}

	// Unlike the sleep marks, these are not reset when the flag drops, so a VIN callback runs at
	// most once per registration.
	if (status.vinFlags & 0x01) {
		for (size_t i = 0; i < vinCallbacks.size(); i++) {
			if (!vinCallbacks[i].callback || vinCallbacks[i].notified)
				continue;
			vinCallbacks[i].notified = true;
			if (!callWithoutLock(lock, vinCallbacks[i].callback))
				return;
		}
	}
}

// Returns false only when a callback destroyed the device; the uploads are then left uncleared. A
// failed clear is reported and still returns true, so the poll goes on to the sleep and VIN
// callbacks.
bool Device::deliverUploads(std::unique_lock<std::mutex>& lock, const std::vector<Aerlo::CaptureInfo>& captures) {
	std::vector<uint8_t> masks;
	for (size_t i = 0; i < captures.size(); i++) {
		const Aerlo::CaptureInfo& capture = captures[i];
		if (capture.overflowed())
			report(Type::AerloUploadStackOverflow, Severity::Error);
		size_t uploads = capture.uploadCount();
		if (uploads > Aerlo::CaptureInfo::UploadEntries) {
			report(Type::AerloStackCommunicationError, Severity::Error);
			uploads = Aerlo::CaptureInfo::UploadEntries;
		}
		for (size_t entry = 0; entry < uploads; entry++) {
			if (!capture.uploadPresent(entry))
				continue;
			masks.resize(captures.size());
			// One byte per capture, one bit per entry: with three captures and only entry 1 of the
			// last present, masks is {0x00, 0x00, 0x02}. It stays empty when there is nothing to
			// clear, which skips the request below.
			masks[i] |= uint8_t(1 << entry);
			const AerloUpload upload = MakeUpload(capture, entry);
			for (size_t c = 0; c < captureCallbacks.size(); c++) {
				const auto& callback = captureCallbacks[c];
				// The lambda copies the callback, since the reference into the vector may dangle
				// once others register during the call.
				if (callback && !callWithoutLock(lock, [callback, upload] { callback(upload); }))
					return false;
			}
		}
	}
	if (masks.empty())
		return true;
	const auto cleared = aerloRequest(Word::ClearUploads, Aerlo::CommandPacket::ClearUploads::Encode(masks));
	if (!cleared || !cleared->success)
		report(Type::AerloStackCommunicationError, Severity::Error);
	return true;
}

// An empty result means the state is unknown, with the reason reported; it must not be read as
// false. Any nonzero value counts as set.
std::optional<bool> Device::aerloSignalIsSet(Aerlo::SignalType signal) const {
	if (!aerloAvailable())
		return std::nullopt;
	std::lock_guard lock(aerloMutex);
	const auto reply = aerloRequest(Word::GetSignal, Aerlo::CommandPacket::GetSignal::Encode(signal));
	if (!reply) {
		report(Type::NoDeviceResponse, Severity::Error);
		return std::nullopt;
	}
	if (!reply->success || !reply->value) {
		report(Type::ValueNotYetPresent, Severity::Error);
		return std::nullopt;
	}
	return *reply->value != 0;
}

std::optional<bool> Device::isSleepRequested() const {
	return aerloSignalIsSet(Aerlo::SignalType::SleepRequest);
}

std::optional<bool> Device::isVINEnabled() const {
	return aerloSignalIsSet(Aerlo::SignalType::VINEnabled);
}

// True means the module accepted the new value. It is written to the same signal that
// isSleepRequested() reads.
bool Device::allowSleep(bool allow) {
	if (!aerloAvailable())
		return false;
	std::lock_guard lock(aerloMutex);
	const auto reply = aerloRequest(Word::SetSignal, Aerlo::CommandPacket::SetSignal::Encode(
	                                                     Aerlo::SignalType::SleepRequest, allow ? SleepAllowed : SleepRefused));
	if (!reply) {
		report(Type::NoDeviceResponse, Severity::Error);
		return false;
	}
	if (!reply->success) {
		report(Type::ValueNotYetPresent, Severity::Error);
		return false;
	}
	return true;
}

std::optional<std::string> Device::getVIN() const {
	if (!aerloAvailable())
		return std::nullopt;
	std::lock_guard lock(aerloMutex);
	const auto reply = aerloRequest(Word::GetVIN, Aerlo::CommandPacket::GetVIN::Encode());
	if (!reply) {
		report(Type::NoDeviceResponse, Severity::Error);
		return std::nullopt;
	}
	// A successful answer may still carry no VIN; that is reported like a refusal, so a returned
	// value always holds a string.
	if (!reply->success || !reply->vin) {
		report(Type::ValueNotYetPresent, Severity::Error);
		return std::nullopt;
	}
	return reply->vin;
}

} // namespace velnor
