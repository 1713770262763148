#pragma once

#include "velnor/communication/message/messagefilter.h"

#include <chrono>
#include <memory>

namespace velnor {

class Communication;

namespace Disk {

// Disk replies carry nothing that names the request they answer. After a
// request was given up the device may still answer it, and that answer
// must not be taken for the next request's. The guard remembers such a
// request and, before the next one, waits until the reply network has been
// quiet for a while, dropping whatever still arrives.
class ReplyGuard {
public:
	static constexpr std::chrono::milliseconds QuietPeriod{100};

	// The request that just ended may still be answered.
	void expectLateReplies() { unsettled = true; }

	// At once when nothing is outstanding; otherwise waits until no message
	// that `replies` matches has come for QuietPeriod, or for half the time
	// left before `deadline` when that is shorter, so that the request still
	// has time of its own. False when `deadline` comes first.
	bool settle(Communication& com, const std::shared_ptr<MessageFilter>& replies,
	            std::chrono::steady_clock::time_point deadline);

private:
	bool unsettled = false;
};

} // namespace Disk
} // namespace velnor
