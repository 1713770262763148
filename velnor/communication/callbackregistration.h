#pragma once

#include "velnor/communication/communication.h"

#include <memory>

namespace velnor {

// Takes a temporary message callback out again however its user's scope
// ends; the removal waits for a dispatch in progress, so the read thread
// never reaches the user's state after it has gone.
class CallbackRegistration {
public:
	CallbackRegistration(Communication& owner, const std::shared_ptr<MessageCallback>& callback)
	    : communication(owner), id(owner.addMessageCallback(callback)) {}
	CallbackRegistration(const CallbackRegistration&) = delete;
	CallbackRegistration& operator=(const CallbackRegistration&) = delete;
	~CallbackRegistration() { communication.removeMessageCallback(id); }

private:
	Communication& communication;
	Communication::CallbackId id;
};

} // namespace velnor
