#pragma once

// One UDP socket to one endpoint of the daemon and the request/reply exchange
// over it. The socket is connected, so the kernel hands it only datagrams
// from that endpoint, and an unreachable daemon shows as an error condition
// at once instead of a time-out.

#include "velnor/platform/posix/filedescriptor.h"
#include "velnor/platform/posix/pivotdprotocol.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velnor {

class PivotdSocket {
public:
	static constexpr std::chrono::milliseconds ReplyTimeout{5000};

	enum class Setup {
		Ready,
		SocketFailed,
		ConnectFailed,
		NonblockFailed,
	};

	explicit PivotdSocket(const Address& endpoint);

	// How making the socket went; every exchange fails unless Ready.
	Setup setup() const { return state; }

	// Sends the request text (the version text goes in front) as one
	// datagram and returns the reply, cut to `replySize` bytes, or nothing
	// when the send fails, the wait ends without a readable reply, or the
	// receive fails. `cut`, when given, tells whether the reply was longer.
	// Datagrams that came in since the last exchange (replies that arrived
	// after their time-out) are discarded first, so a late reply is never
	// taken as the answer to this request.
	std::optional<std::string> exchange(std::string_view requestText, size_t replySize,
	                                    std::chrono::milliseconds timeout = ReplyTimeout, bool* cut = nullptr);

private:
	FileDescriptor fd;
	Setup state = Setup::SocketFailed;

	void discardStale();
};

} // namespace velnor
