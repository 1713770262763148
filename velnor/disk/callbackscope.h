#pragma once

#include "velnor/communication/communication.h"

#include <memory>

namespace velnor::Disk {

// Keeps a message callback registered for one scope. Disk callbacks refer to
// the waiting call's stack, so they are taken out on every way out; once the
// scope has ended the callback is never invoked again.
class CallbackScope {
public:
	CallbackScope(Communication& com, const std::shared_ptr<MessageCallback>& callback)
	    : com(com), id(com.addMessageCallback(callback)) {}
	CallbackScope(const CallbackScope&) = delete;
	CallbackScope& operator=(const CallbackScope&) = delete;
	~CallbackScope() { com.removeMessageCallback(id); }

private:
	Communication& com;
	Communication::CallbackId id;
};

} // namespace velnor::Disk
