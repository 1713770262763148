#pragma once

#include "velnor/communication/message/messagefilter.h"

#include <atomic>
#include <memory>

namespace velnor::Disk {

// The process-wide filters of the disk replies, made on first use.
const std::shared_ptr<MessageFilter>& TeskMemoryDone();
const std::shared_ptr<MessageFilter>& TeskMemorySDRead();

// Lets the replies that `replies` matches through only once the request has
// been armed, just before it goes out: disk data that arrived earlier
// belongs to an earlier request and must not be taken as this one's answer.
class RequestReplyFilter : public MessageFilter {
public:
	explicit RequestReplyFilter(std::shared_ptr<MessageFilter> replies) : replies(std::move(replies)) {}

	bool match(const std::shared_ptr<Message>& message) const override {
		return armed.load() && replies->match(message);
	}
	void arm() { armed = true; }

private:
	std::shared_ptr<MessageFilter> replies;
	std::atomic<bool> armed{false};
};

} // namespace velnor::Disk
