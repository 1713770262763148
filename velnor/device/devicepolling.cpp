#include "velnor/device/device.h"

#include <algorithm>

namespace velnor {

namespace {

// A wait without end is cut into slices of this length, after each of which
// the waiter looks whether polling is still on.
constexpr std::chrono::milliseconds PollSlice(100);

} // namespace

bool Device::enableMessagePolling(std::optional<MessageFilter> filter) {
	if (pollingCallbackId != 0) {
		report(APIEvent::Type::DeviceCurrentlyPolling, APIEvent::Severity::Error);
		return false;
	}
	if (!filter) {
		// Unlike a default filter, this one lets the internal replies and
		// status records through as well.
		filter.emplace();
		filter->includeInternalInAny = true;
	}
	pollingCallbackId =
	    com->addMessageCallback(std::make_shared<MessageCallback>(*filter, [this](std::shared_ptr<Message> message) {
		    pollingQueue.enqueue(std::move(message));
		    enforcePollingMessageLimit();
	    }));
	return true;
}

bool Device::disableMessagePolling() {
	if (pollingCallbackId == 0) {
		report(APIEvent::Type::DeviceNotCurrentlyPolling, APIEvent::Severity::Error);
		return false;
	}
	const bool removed = com->removeMessageCallback(pollingCallbackId);
	// Ends a wait in getMessages at its next slice, and with it that caller's
	// hold on the queue.
	pollingCallbackId = 0;
	// Drops what is queued, so that a later enable starts empty.
	std::lock_guard consumer(pollingConsumerMutex);
	std::shared_ptr<Message> dropped;
	while (pollingQueue.try_dequeue(dropped)) {
	}
	return removed;
}

void Device::enforcePollingMessageLimit() {
	while (pollingQueue.size_approx() > pollingMessageLimit) {
		std::shared_ptr<Message> oldest;
		bool dropped = false;
		{
			// A getMessages holding the lock is taking messages out itself, or
			// waits for a queue that it found empty. Waiting for it here would
			// stop the only thread that fills the queue, and a caller that
			// polls again at once keeps the lock for good; the next message
			// looks again.
			std::unique_lock consumer(pollingConsumerMutex, std::try_to_lock);
			if (!consumer.owns_lock())
				break;
			dropped = pollingQueue.try_dequeue(oldest);
		}
		// A poll may have taken them all meanwhile: only a drop is warned of.
		if (!dropped)
			break;
		report(APIEvent::Type::PollingMessageOverflow, APIEvent::Severity::Warning);
	}
}

std::pair<std::vector<std::shared_ptr<Message>>, bool> Device::getMessages() {
	std::vector<std::shared_ptr<Message>> container;
	const bool taken = getMessages(container, 0, std::chrono::milliseconds(0));
	return {std::move(container), taken};
}

bool Device::getMessages(std::vector<std::shared_ptr<Message>>& container, size_t limit,
                         std::chrono::milliseconds timeout) {
	if (!isOpen()) {
		report(APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error);
		return false;
	}
	if (!isOnline()) {
		report(APIEvent::Type::DeviceCurrentlyOffline, APIEvent::Severity::Error);
		return false;
	}
	if (pollingCallbackId == 0) {
		report(APIEvent::Type::DeviceNotCurrentlyPolling, APIEvent::Severity::Error);
		return false;
	}

	// A few more than are queued, so that messages arriving meanwhile are
	// taken in the same call.
	const size_t queued = pollingQueue.size_approx();
	if (limit == 0 || limit > queued + 4)
		limit = queued + 4;
	if (container.size() < limit)
		container.resize(limit);

	// Callers take turns: one that waits holds the queue for a slice at most.
	std::unique_lock consumer(pollingConsumerMutex);
	size_t taken = pollingQueue.try_dequeue_bulk(container.begin(), limit);
	if (taken == 0 && timeout.count() != 0) {
		// Waited in slices, so that disabling polling on another thread ends
		// the wait; a negative or very long time-out has no end of its own.
		const bool endless = timeout.count() < 0 || timeout > std::chrono::hours(24 * 365);
		std::optional<std::chrono::steady_clock::time_point> deadline;
		if (!endless)
			deadline = std::chrono::steady_clock::now() + timeout;
		while (taken == 0 && pollingCallbackId != 0) {
			auto slice = std::chrono::duration_cast<std::chrono::microseconds>(PollSlice);
			if (deadline) {
				const auto left =
				    std::chrono::ceil<std::chrono::microseconds>(*deadline - std::chrono::steady_clock::now());
				if (left.count() <= 0)
					break;
				slice = std::min(slice, left);
			}
			taken = pollingQueue.wait_dequeue_bulk_timed(container.begin(), limit, slice);
		}
	}
	consumer.unlock();
	container.resize(taken);
	return true;
}

} // namespace velnor
