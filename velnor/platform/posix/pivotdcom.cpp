#include "velnor/api/eventmanager.h"
#include "velnor/platform/posix/pivotd.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace velnor {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto LockPatience = 1s;
constexpr auto LockRetryPause = 100ms;
// All the exchanges of one disable together. A disable is what a stop waits
// for, and a daemon that stopped answering must not hold the stop longer.
constexpr auto DisablePatience = 1s;

void raise(APIEvent::Type type) {
	EventManager::GetInstance().add(type, APIEvent::Severity::Error);
}

// What an exchange may wait for its answer until `giveUpAt`; with no time
// left the request is still sent, and counts if the daemon takes it late.
std::chrono::milliseconds WaitUntil(Clock::time_point giveUpAt) {
	const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - Clock::now());
	return std::clamp(left, 0ms, PivotdSocket::ReplyTimeout);
}

} // namespace

bool Pivotd::enableCommunication(bool enable, bool& sendMsg) {
	std::lock_guard lock(controlMutex);
	if (updateComCount(enable, sendMsg))
		return true;
	if (enable)
		return false;
	// A disable that the daemon's count could not decide still goes to the
	// device: held back, it would leave the device online with its networks
	// enabled and nobody to take it offline. The failure has been reported;
	// this client no longer claims a place in the count, so its close does
	// not wait on the daemon for it again.
	sendMsg = true;
	communicationEnabled = false;
	return true;
}

bool Pivotd::updateComCount(bool enable, bool& sendMsg) {
	const auto start = Clock::now();
	const auto exchange = [&, giveUpAt = start + DisablePatience](std::string_view request, size_t replySize) {
		return control.exchange(request, replySize, enable ? PivotdSocket::ReplyTimeout : WaitUntil(giveUpAt));
	};
	const auto unlock = [&] {
		return exchange(PivotdProtocol::UnlockRequest, PivotdProtocol::AckReplySize).has_value();
	};

	// The daemon's com lock serialises the load-decide-store of all clients
	// of this device.
	while (true) {
		const auto reply = exchange(PivotdProtocol::LockRequest, PivotdProtocol::AckReplySize);
		if (!reply) {
			// A disable goes on without the count, and this is all that tells
			// of it; an enable that finds no daemon fails its caller.
			if (!enable)
				raise(APIEvent::Type::PivotdTransceiveError);
			return false;
		}
		if (PivotdProtocol::LockGranted(*reply))
			break;
		std::this_thread::sleep_for(LockRetryPause);
		if (Clock::now() >= start + LockPatience) {
			raise(APIEvent::Type::PivotdLockError);
			return false;
		}
	}

	// From here on the lock is held, and every way out releases it, or the
	// device's other clients would wait on it.
	const auto loaded = exchange(PivotdProtocol::LoadRequest, PivotdProtocol::CountReplySize);
	if (!loaded) {
		raise(APIEvent::Type::PivotdTransceiveError);
		unlock();
		return false;
	}
	const auto count = PivotdProtocol::ReadCount(*loaded);
	if (!count) {
		raise(APIEvent::Type::PivotdInvalidResponseError);
		unlock();
		return false;
	}

	const auto step = PivotdProtocol::DecideComCount(enable, *count, communicationEnabled);
	sendMsg = step.sendMessage;
	if (step.store && !exchange(PivotdProtocol::StoreRequest(*step.store), PivotdProtocol::AckReplySize)) {
		raise(APIEvent::Type::PivotdSendError);
		unlock();
		return false;
	}
	communicationEnabled = enable;

	if (!unlock()) {
		raise(APIEvent::Type::PivotdSendError);
		return false;
	}
	return true;
}

} // namespace velnor
