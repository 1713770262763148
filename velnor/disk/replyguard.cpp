/*
 * Drains late answers before a new request: a temporary callback counts data bytes and notes the
 * time of the last message, while the calling thread sleeps until the bytes due and the quiet
 * period are both behind it, or the deadline comes.
 */
#include "velnor/disk/replyguard.h"

#include "velnor/communication/communication.h"
#include "velnor/disk/callbackscope.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace velnor::Disk {

bool ReplyGuard::settle(Communication& com, const std::shared_ptr<MessageFilter>& replies,
                        std::chrono::steady_clock::time_point deadline) {
	if (!unsettled)
		return true;
	using Clock = std::chrono::steady_clock;
	std::mutex mutex;
	std::condition_variable signal;
	Clock::time_point lastSeen = Clock::now();
	uint64_t seen = 0;
	// With 60 ms left the quiet period shrinks to 30 ms, leaving time for the request.
	const auto quietPeriod = std::min<Clock::duration>(QuietPeriod, (deadline - lastSeen) / 2);
	const auto callback = std::make_shared<MessageCallback>(
	    [&](std::shared_ptr<Message> message) {
		    {
			    std::lock_guard lock(mutex);
			    lastSeen = Clock::now();
			    if (const auto data = std::dynamic_pointer_cast<RawMessage>(message))
				    seen += data->data.size();
		    }
		    signal.notify_all();
	    },
	    replies);
	bool quiet = false;
	{
		// The callback uses the locals above by reference, so it is registered only within this
		// block. The lock, declared later, is released before the scope ends.
		CallbackScope scope(com, callback);
		std::unique_lock lock(mutex);
		while (true) {
			const bool allCame = seen >= due;
			const auto quietAt = lastSeen + quietPeriod;
			const auto now = Clock::now();
			if (allCame && now >= quietAt) {
				quiet = true;
				break;
			}
			if (now >= deadline)
				break;
			signal.wait_until(lock, allCame ? std::min(quietAt, deadline) : deadline);
		}
	}
	// Either way the bytes due are not waited for again: they came, or a
	// whole request's time passed without them.
	due = 0;
	if (quiet)
		unsettled = false;
	return quiet;
}

} // namespace velnor::Disk
