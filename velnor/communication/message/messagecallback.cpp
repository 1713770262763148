/*
 * Pairs a function with a filter and calls it on the caller's thread, so an exception it throws
 * reaches whoever called callIfMatch. Every constructor ends with a non-empty function and a
 * non-null filter, which is why callIfMatch tests neither.
 */
#include "velnor/communication/message/messagecallback.h"

#include <utility>

namespace velnor {

namespace {

// Runs before the member is set, so no object with an empty function is ever built.
MessageCallback::Function Checked(MessageCallback::Function function) {
	if (!function)
		throw std::bad_function_call();
	return function;
}

} // namespace

MessageCallback::MessageCallback(MessageFilter messageFilter, Function function)
    : callback(Checked(std::move(function))), filter(std::make_shared<MessageFilter>(messageFilter)) {}

MessageCallback::MessageCallback(Function function, std::shared_ptr<MessageFilter> messageFilter)
    : callback(Checked(std::move(function))),
      filter(messageFilter ? std::move(messageFilter) : std::make_shared<MessageFilter>()) {}

MessageCallback::MessageCallback(std::shared_ptr<MessageFilter> messageFilter, Function function)
    : MessageCallback(std::move(function), std::move(messageFilter)) {}

bool MessageCallback::callIfMatch(const std::shared_ptr<Message>& message) const {
	if (!filter->match(message))
		return false;
	callback(message);
	return true;
}

} // namespace velnor
