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
//
// An answer given up part way through is still coming, however long the
// device pauses in it: its rest would be taken for the start of the next
// answer and shift every byte after it. So the guard also waits for the
// bytes of it that are still due.
class ReplyGuard {
public:
	static constexpr std::chrono::milliseconds QuietPeriod{100};

	// The request that just ended may still be answered; `bytesDue` data
	// bytes of an answer it had begun to receive are still to come.
	void expectLateReplies(uint64_t bytesDue = 0) {
		unsettled = true;
		due = bytesDue;
	}

	// At once when nothing is outstanding; otherwise drops what `replies`
	// matches until the bytes due have come and then no message has come for
	// QuietPeriod, or for half the time left before `deadline` when that is
	// shorter, so that the request still has time of its own. False when
	// `deadline` comes first; the bytes due are then no longer waited for.
	bool settle(Communication& com, const std::shared_ptr<MessageFilter>& replies,
	            std::chrono::steady_clock::time_point deadline);

private:
	bool unsettled = false;
	uint64_t due = 0;
};

} // namespace Disk
} // namespace velnor
