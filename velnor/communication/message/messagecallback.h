#pragma once

#include "velnor/communication/message/message.h"
#include "velnor/communication/message/messagefilter.h"

#include <functional>
#include <memory>

namespace velnor {

// A function together with the filter that decides which messages it is called with.
class MessageCallback {
public:
	using Function = std::function<void(std::shared_ptr<Message>)>;

	// Keeps a copy of the filter's base part only: the test applied is MessageFilter::match, whatever was passed.
	// An empty function throws std::bad_function_call.
	MessageCallback(MessageFilter filter, Function function);
	// Keeps the pointer itself, so that a subclass's match is the test applied; a null filter stands for a
	// default one. An empty function throws std::bad_function_call.
	MessageCallback(Function function, std::shared_ptr<MessageFilter> filter);
	MessageCallback(std::shared_ptr<MessageFilter> filter, Function function);
	virtual ~MessageCallback() = default;

	// Calls the function when the filter accepts the message; returns whether it did.
	virtual bool callIfMatch(const std::shared_ptr<Message>& message) const;

	const std::shared_ptr<MessageFilter>& getFilter() const { return filter; }
	const Function& getCallback() const { return callback; }

private:
	Function callback;
	std::shared_ptr<MessageFilter> filter;
};

} // namespace velnor
