#include "velnor/api/eventmanager.h"
#include "velnor/platform/posix/pivotd.h"

#include <chrono>
#include <thread>

namespace velnor {

namespace {

using namespace std::chrono_literals;

constexpr auto LockPatience = 1s;
constexpr auto LockRetryPause = 100ms;

void raise(APIEvent::Type type) {
	EventManager::GetInstance().add(type, APIEvent::Severity::Error);
}

} // namespace

bool Pivotd::unlockCom() {
	return control.exchange(PivotdProtocol::UnlockRequest, PivotdProtocol::AckReplySize).has_value();
}

bool Pivotd::enableCommunication(bool enable, bool& sendMsg) {
	std::lock_guard lock(controlMutex);
	return updateComCount(enable, sendMsg);
}

bool Pivotd::updateComCount(bool enable, bool& sendMsg) {
	// The daemon's com lock serialises the load-decide-store of all clients
	// of this device.
	const auto deadline = std::chrono::steady_clock::now() + LockPatience;
	while (true) {
		const auto reply = control.exchange(PivotdProtocol::LockRequest, PivotdProtocol::AckReplySize);
		if (!reply)
			return false;
		if (PivotdProtocol::LockGranted(*reply))
			break;
		std::this_thread::sleep_for(LockRetryPause);
		if (std::chrono::steady_clock::now() >= deadline) {
			raise(APIEvent::Type::PivotdLockError);
			return false;
		}
	}

	// From here on the lock is held, and every way out releases it, or the
	// device's other clients would wait on it.
	const auto loaded = control.exchange(PivotdProtocol::LoadRequest, PivotdProtocol::CountReplySize);
	if (!loaded) {
		raise(APIEvent::Type::PivotdTransceiveError);
		unlockCom();
		return false;
	}
	const auto count = PivotdProtocol::ReadCount(*loaded);
	if (!count) {
		raise(APIEvent::Type::PivotdInvalidResponseError);
		unlockCom();
		return false;
	}

	const auto step = PivotdProtocol::DecideComCount(enable, *count, communicationEnabled);
	sendMsg = step.sendMessage;
	if (step.store && !control.exchange(PivotdProtocol::StoreRequest(*step.store), PivotdProtocol::AckReplySize)) {
		raise(APIEvent::Type::PivotdSendError);
		unlockCom();
		return false;
	}
	communicationEnabled = enable;

	if (!unlockCom()) {
		raise(APIEvent::Type::PivotdSendError);
		return false;
	}
	return true;
}

} // namespace velnor
