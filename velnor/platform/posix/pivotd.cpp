#include "velnor/platform/posix/pivotd.h"

#include "velnor/api/eventmanager.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace velnor {

namespace {

using namespace std::chrono_literals;

// The longest the threads wait before they look at the flags again.
constexpr int FlagCheckMs = 100;
constexpr auto RingRoomPause = 200us;
// How often a close's wait for the daemon to acknowledge looks again.
constexpr auto FlushCheckPause = 1ms;
// A close is the end of a stop; a daemon that has not answered it by then is
// not going to.
constexpr auto CloseReplyTimeout = 1000ms;

void raise(APIEvent::Type type) {
	EventManager::GetInstance().add(type, APIEvent::Severity::Error);
}

// A blocking connect that a signal interrupted goes on by itself; its outcome
// is then read from the socket once it is writable.
bool connectBlocking(int fd, const sockaddr_in& target) {
	if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0)
		return true;
	if (errno != EINTR)
		return false;
	pollfd waiting{fd, POLLOUT, 0};
	int ready;
	do
		ready = ::poll(&waiting, 1, -1);
	while (ready < 0 && errno == EINTR);
	int error = 0;
	socklen_t length = sizeof(error);
	return ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

} // namespace

Pivotd::Pivotd(const EventReporter& report, teskdevice_t& device, const Address& endpoint)
    : Driver(report), device(device), control(endpoint) {
	// Without a control socket every exchange fails and says so; this tells
	// why.
	switch (control.setup()) {
		case PivotdSocket::Setup::Ready:
			break;
		case PivotdSocket::Setup::NonblockFailed:
			raise(APIEvent::Type::PivotdNonblockError);
			break;
		case PivotdSocket::Setup::SocketFailed:
			raise(APIEvent::Type::SocketFailedToOpen);
			break;
		case PivotdSocket::Setup::ConnectFailed:
			raise(APIEvent::Type::SyscallError);
			break;
	}
}

Pivotd::~Pivotd() {
	Pivotd::close();
}

bool Pivotd::open() {
	std::lock_guard lock(controlMutex);
	if (opened) {
		raise(APIEvent::Type::DeviceCurrentlyOpen);
		return false;
	}
	const auto reply = control.exchange(PivotdProtocol::OpenRequest, PivotdProtocol::ListReplySize);
	if (!reply) {
		raise(APIEvent::Type::PivotdTransceiveError);
		return false;
	}
	const auto data = PivotdProtocol::ReadOpenReply(*reply);
	if (!data) {
		raise(APIEvent::Type::PivotdInvalidResponseError);
		return false;
	}

	FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
	if (!socket) {
		raise(APIEvent::Type::SocketFailedToOpen);
		return false;
	}
	const int bufferSize = SocketBufferSize;
	// The writes are small commands that must go at once: Nagle's rule
	// against the daemon's delayed acknowledgements would hold one back for
	// tens of milliseconds.
	const int noDelay = 1;
	if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof(bufferSize)) != 0 ||
	    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof(bufferSize)) != 0 ||
	    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay)) != 0) {
		raise(APIEvent::Type::SyscallError);
		return false;
	}
	if (!connectBlocking(socket.get(), data->socketAddress())) {
		raise(APIEvent::Type::DriverFailedToOpen);
		return false;
	}

	dataSocket = std::move(socket);
	closing = false;
	readThread = std::thread([this] { read(); });
	writeThread = std::thread([this] { write(); });
	opened = true;
	return true;
}

void Pivotd::stopThreads() {
	beginClose();
	if (readThread.joinable())
		readThread.join();
	if (writeThread.joinable())
		writeThread.join();
}

bool Pivotd::close() {
	std::lock_guard lock(controlMutex);
	stopThreads();
	if (!opened) {
		closing = false;
		return true;
	}

	// Going offline could not take this client out of the daemon's count when
	// the data connection was already lost; left in, it would keep the
	// device's networks enabled for every later client.
	if (communicationEnabled) {
		bool unused = false;
		updateComCount(false, unused);
	}

	// The daemon knows this client's data connection by the address and
	// port it accepted it from.
	bool told = false;
	sockaddr_in local{};
	socklen_t length = sizeof(local);
	char text[INET_ADDRSTRLEN] = {};
	if (::getsockname(dataSocket.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
	    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text)) == nullptr) {
		raise(APIEvent::Type::SyscallError);
	} else {
		told = control
		           .exchange(PivotdProtocol::CloseRequest(text, ntohs(local.sin_port)), PivotdProtocol::AckReplySize,
		                     CloseReplyTimeout)
		           .has_value();
		if (!told)
			raise(APIEvent::Type::PivotdTransceiveError);
	}

	// Released whether or not the daemon answered: with the threads gone, a
	// driver that still looked open would leave writers blocked on a queue
	// that nobody drains.
	dataSocket.reset();
	opened = false;
	clearBuffers();
	disconnected = false;
	closing = false;
	return told;
}

void Pivotd::read() {
	std::vector<uint8_t> buffer(ReceiveChunkSize);
	bool lost = false;
	while (!disconnected && !closing) {
		pollfd waiting{dataSocket.get(), POLLIN, 0};
		const int ready = ::poll(&waiting, 1, FlagCheckMs);
		if (ready < 0) {
			if (errno == EINTR)
				continue;
			raise(APIEvent::Type::PivotdPollError);
			lost = true;
			break;
		}
		if (ready == 0)
			continue;
		const ssize_t received = ::recv(dataSocket.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
		if (received < 0) {
			if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
				continue;
			raise(APIEvent::Type::PivotdRecvError);
			lost = true;
			break;
		}
		// The daemon closed the connection; going on would find the socket
		// readable for ever.
		if (received == 0) {
			lost = true;
			break;
		}
		pushAll(buffer.data(), static_cast<size_t>(received));
	}
	if (lost)
		disconnected = true;
}

void Pivotd::pushAll(const uint8_t* bytes, size_t length) {
	// While this waits nothing is received, so the daemon is held back by
	// TCP flow control instead of bytes being lost mid-stream.
	while (length > 0) {
		size_t room;
		while ((room = receiveBuffer.capacity() - receiveBuffer.size()) == 0) {
			if (closing || disconnected)
				return;
			std::this_thread::sleep_for(RingRoomPause);
		}
		const size_t piece = std::min(room, length);
		// Only this thread fills the ring, so the piece fits; should it not,
		// the very same piece is offered again, which the ring takes as a
		// retry and not as a loss.
		while (!pushRx(bytes, piece)) {
			if (closing || disconnected)
				return;
			std::this_thread::sleep_for(RingRoomPause);
		}
		bytes += piece;
		length -= piece;
	}
}

Pivotd::SendResult Pivotd::sendAll(const std::vector<uint8_t>& bytes) {
	size_t done = 0;
	while (done < bytes.size()) {
		// MSG_NOSIGNAL: a daemon that closed the connection shows as a failed
		// send, not as SIGPIPE ending the process.
		const ssize_t sent =
		    ::send(dataSocket.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (sent > 0) {
			done += static_cast<size_t>(sent);
			continue;
		}
		if (sent < 0 && errno == EINTR)
			continue;
		if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			// A daemon that stops reading must not keep a close waiting.
			if (closing && !closeFlushTimeLeft())
				return SendResult::GaveUp;
			pollfd waiting{dataSocket.get(), POLLOUT, 0};
			if (::poll(&waiting, 1, FlagCheckMs) < 0 && errno != EINTR)
				return SendResult::Failed;
			continue;
		}
		return SendResult::Failed;
	}
	return SendResult::Sent;
}

void Pivotd::write() {
	const auto send = [this](WriteOperation& operation) {
		const SendResult result = sendAll(operation.bytes);
		if (result == SendResult::Failed) {
			raise(APIEvent::Type::PivotdSendError);
			disconnected = true;
		}
		// The daemon never gets the rest of these bytes.
		if (result == SendResult::GaveUp)
			raise(APIEvent::Type::PivotdSendError);
		return result == SendResult::Sent;
	};
	WriteOperation operation;
	while (!disconnected && !closing) {
		if (!writeQueue.wait_dequeue_timed(operation, std::chrono::milliseconds(FlagCheckMs)))
			continue;
		if (!send(operation))
			return;
	}
	// A write that was accepted before the close goes out with it: the last
	// commands before a close are the ones that take the device offline.
	sendQueuedBeforeClose(send);
	// Sent is not yet received: the close request that follows travels on
	// another socket and could reach the daemon first. Acknowledged bytes are
	// at the daemon.
	int unacknowledged = 0;
	while (!disconnected && ::ioctl(dataSocket.get(), SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0 &&
	       closeFlushTimeLeft())
		std::this_thread::sleep_for(FlushCheckPause);
}

} // namespace velnor
