#include "velnor/platform/posix/pivotdexchange.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace velnor {

namespace {

// Only the daemon can send to a connected socket, so this bounds nothing but
// a daemon that floods its own client.
constexpr int MaxStaleDatagrams = 1024;

} // namespace

PivotdSocket::PivotdSocket(const Address& endpoint) {
	fd.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	if (!fd) {
		state = Setup::SocketFailed;
		return;
	}
	const auto& target = endpoint.socketAddress();
	if (!endpoint.valid() || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
		state = Setup::ConnectFailed;
		return;
	}
	const int flags = ::fcntl(fd.get(), F_GETFL);
	if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
		state = Setup::NonblockFailed;
		return;
	}
	state = Setup::Ready;
}

void PivotdSocket::discardStale() {
	char byte;
	for (int i = 0; i < MaxStaleDatagrams; ++i) {
		// Also takes a pending error (an earlier port-unreachable) off the
		// socket, which belongs to an earlier request as well.
		const ssize_t received = ::recv(fd.get(), &byte, sizeof(byte), MSG_DONTWAIT);
		if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
			return;
	}
}

std::optional<std::string> PivotdSocket::exchange(std::string_view requestText, size_t replySize,
                                                  std::chrono::milliseconds timeout, bool* cut) {
	if (state != Setup::Ready)
		return std::nullopt;
	discardStale();

	const std::string datagram = PivotdProtocol::Datagram(requestText);
	ssize_t sent;
	do
		sent = ::send(fd.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL);
	while (sent < 0 && errno == EINTR);
	if (sent != static_cast<ssize_t>(datagram.size()))
		return std::nullopt;

	const auto deadline = std::chrono::steady_clock::now() + timeout;
	pollfd waiting{fd.get(), POLLIN, 0};
	while (true) {
		const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0)
			return std::nullopt;
		const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0)
			return std::nullopt;
		// An error condition without data: the daemon's port is closed.
		if (!(waiting.revents & POLLIN))
			return std::nullopt;
		break;
	}

	std::vector<char> reply(replySize);
	ssize_t length;
	// With MSG_TRUNC the length is that of the whole datagram.
	do
		length = ::recv(fd.get(), reply.data(), reply.size(), MSG_TRUNC);
	while (length < 0 && errno == EINTR);
	if (length < 0)
		return std::nullopt;
	const size_t received = std::min(static_cast<size_t>(length), replySize);
	if (cut)
		*cut = static_cast<size_t>(length) > replySize;
	return std::string(reply.data(), received);
}

} // namespace velnor
