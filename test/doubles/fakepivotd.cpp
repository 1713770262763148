#include "test/doubles/fakepivotd.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velnor::sim {

namespace {

using namespace std::chrono_literals;

// Longest single poll, so the loop rechecks its stop flag and its entries at least this often even
// without a wake byte.
constexpr auto ServiceWake = 100ms;
// recvfrom cuts a longer datagram to this size and discards the rest.
constexpr size_t DatagramBuffer = 2048;
constexpr size_t DataBuffer = 64 * 1024;

// Port 0 lets the kernel choose a free port, which localPort then reads back.
sockaddr_in loopback(uint16_t port) {
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(port);
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	return address;
}

// A socket bound on 127.0.0.1; -1 when it cannot be made or bound.
int boundSocket(int type, uint16_t port) {
	// Non-blocking, so that accepting a client that has already gone returns an error instead of
	// stalling the service thread.
	const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	if (fd < 0)
		return -1;
	const sockaddr_in address = loopback(port);
	if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
		::close(fd);
		return -1;
	}
	return fd;
}

uint16_t localPort(int fd) {
	sockaddr_in address{};
	socklen_t length = sizeof(address);
	if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
		return 0;
	return ntohs(address.sin_port);
}

std::string peerText(const sockaddr_in& peer) {
	char text[INET_ADDRSTRLEN] = {};
	::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
	return std::string(text) + " " + std::to_string(ntohs(peer.sin_port));
}

bool samePeer(const sockaddr_in& a, const sockaddr_in& b) {
	return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Splits "12 lock com 500" into version "12", word "lock" and rest "com 500". Without a space
// after the leading digits, word and rest stay empty, but the whole datagram is still kept for the
// log.
PivotdRequest parseRequest(const char* data, size_t size) {
	PivotdRequest request;
	request.datagram.assign(data, size);
	const std::string& text = request.datagram;
	size_t at = 0;
	while (at < text.size() && text[at] >= '0' && text[at] <= '9')
		++at;
	request.version = text.substr(0, at);
	if (at >= text.size() || text[at] != ' ')
		return request;
	++at;
	const size_t end = text.find(' ', at);
	if (end == std::string::npos) {
		request.word = text.substr(at);
	} else {
		request.word = text.substr(at, end - at);
		request.rest = text.substr(end + 1);
	}
	return request;
}

// The number after "com " in a com request, if any.
std::optional<uint64_t> comArgument(const std::string& rest) {
	// Searching backwards from position 0 tests only the start of the text. "com 500" gives 500;
	// "com " alone or "com 5x" gives nothing.
	if (rest.rfind("com ", 0) != 0 || rest.size() == 4)
		return std::nullopt;
	uint64_t value = 0;
	for (size_t i = 4; i < rest.size(); ++i) {
		if (rest[i] < '0' || rest[i] > '9')
			return std::nullopt;
		value = value * 10 + static_cast<uint64_t>(rest[i] - '0');
	}
	return value;
}

} // namespace

// One accepted TCP socket, closed when its last shared owner lets go. Dropping a connection
// therefore only shuts it down: a thread still polling or sending keeps a valid descriptor number.
struct FakePivotd::Connection {
	int fd;
	sockaddr_in peer;
	// Keeps each output buffer in one piece on the stream when several threads send. It is
	// separate from FakePivotd::mutex because a send can block.
	std::mutex sendMutex;

	Connection(int fd, sockaddr_in peer) : fd(fd), peer(peer) {}
	~Connection() { ::close(fd); }
};

// The daemon's side of one device. Sockets and ports stay fixed once the entry is published;
// unlisting or relisting puts a new entry in its place.
struct FakePivotd::Entry {
	std::string serial;
	std::shared_ptr<SimulatedDevice> device;
	int controlFd = -1;
	int listenFd = -1;
	uint16_t controlPort = 0;
	uint16_t dataPort = 0;

	// Under FakePivotd::mutex.
	std::vector<std::shared_ptr<Connection>> connections;
	// Peers in order of acceptance; unlike the connection list, it keeps those that have gone.
	std::vector<std::string> accepted;
	// Bytes of all connections of this entry, in the order they were read.
	std::vector<uint8_t> fromHost;
	uint64_t comCount = 0;
	// Stays set after the lease has run out; the expiry matters only when another peer asks for
	// the lock.
	std::optional<sockaddr_in> lockHolder;
	std::chrono::steady_clock::time_point lockExpiry;
	// When false, "find" omits the device and its control port gives no built-in answers, though
	// requests are still logged and scripted replies still sent.
	bool listed = true;

	// Also runs for an entry whose sockets were only partly made, hence the checks for -1.
	~Entry() {
		if (controlFd >= 0)
			::close(controlFd);
		if (listenFd >= 0)
			::close(listenFd);
	}
};

FakePivotd::FakePivotd(uint16_t discoveryPort) : discoveryPortNumber(discoveryPort) {}

FakePivotd::~FakePivotd() {
	// Joins the service thread before the descriptors it polls are closed.
	stop();
	// Callers may still hold a device, and its output captures this object.
	for (auto& entry : entries)
		entry->device->setOutput(nullptr);
	if (discoveryFd >= 0)
		::close(discoveryFd);
	for (const int fd : wakeFds)
		if (fd >= 0)
			::close(fd);
}

// Tries at least once, even with a limit of zero, because the deadline is checked only after a
// failure.
bool FakePivotd::startWithin(std::chrono::milliseconds limit) {
	const auto deadline = std::chrono::steady_clock::now() + limit;
	while (!start()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return true;
}

// A failed start keeps the pipe it has already made, so the next attempt continues from there.
// Discovery port 0 means no discovery socket.
bool FakePivotd::start() {
	if (running)
		return true;
	if (wakeFds[0] < 0 && ::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
		return false;
	if (discoveryPortNumber != 0 && discoveryFd < 0) {
		discoveryFd = boundSocket(SOCK_DGRAM, discoveryPortNumber);
		if (discoveryFd < 0)
			return false;
	}
	// Must be cleared before the thread starts, or a restart after stop() would leave the loop at
	// once.
	stopping = false;
	running = true;
	service = std::thread([this] { serve(); });
	return true;
}

// Keeps the entries and their listening sockets, so a later start() serves the same ports again.
void FakePivotd::stop() {
	if (running) {
		// Set before the wake byte, so that the woken thread sees it at its next loop test.
		stopping = true;
		wake();
		service.join();
		running = false;
	}
	// Shut down first, so that a device output blocked in a send returns.
	std::vector<std::shared_ptr<Connection>> connections;
	{
		std::lock_guard lock(mutex);
		for (auto& entry : entries) {
			connections.insert(connections.end(), entry->connections.begin(), entry->connections.end());
			entry->connections.clear();
		}
		changed.notify_all();
	}
	for (const auto& connection : connections)
		::shutdown(connection->fd, SHUT_RDWR);
}

// Returns null when a socket cannot be made; the entry's destructor then closes whichever one was
// opened.
std::shared_ptr<FakePivotd::Entry> FakePivotd::makeEntry(const std::string& serial,
                                                         std::shared_ptr<SimulatedDevice> device) {
	auto entry = std::make_shared<Entry>();
	entry->serial = serial;
	entry->device = std::move(device);
	entry->controlFd = boundSocket(SOCK_DGRAM, 0);
	entry->listenFd = boundSocket(SOCK_STREAM, 0);
	if (entry->controlFd < 0 || entry->listenFd < 0 || ::listen(entry->listenFd, 16) != 0)
		return nullptr;
	entry->controlPort = localPort(entry->controlFd);
	entry->dataPort = localPort(entry->listenFd);
	// Weak: the entry owns the device, which owns this output.
	std::weak_ptr<Entry> weak = entry;
	// For a device that already had an entry, this redirects its output to the connections of the
	// new one.
	entry->device->setOutput([this, weak](const std::vector<uint8_t>& bytes) {
		if (const auto target = weak.lock())
			sendToConnections(target, bytes);
	});
	return entry;
}

std::shared_ptr<SimulatedDevice> FakePivotd::addDevice(const std::string& serial, DeviceProfile profile) {
	profile.serial = serial;
	// Switches channel records on for such serials but never off, so a profile can also ask for
	// them itself.
	if (SpeaksChannelRecords(serial))
		profile.channelRecords = true;
	auto entry = makeEntry(serial, std::make_shared<SimulatedDevice>(std::move(profile)));
	if (!entry)
		return nullptr;
	{
		std::lock_guard lock(mutex);
		entries.push_back(entry);
	}
	// Gets the new sockets polled now rather than after the current wait.
	wake();
	return entry->device;
}

void FakePivotd::unlistDevice(const std::string& serial) {
	replaceEntry(serial, false);
}

bool FakePivotd::relistDevice(const std::string& serial) {
	return replaceEntry(serial, true);
}

// The device object carries over, but ports, counter, lock, received bytes and peer history start
// afresh. If the new sockets fail, the old entry stays, with its connections already dropped.
bool FakePivotd::replaceEntry(const std::string& serial, bool listed) {
	const auto old = find(serial);
	if (!old)
		return false;
	dropConnections(serial);
	// A new entry rather than new sockets in the old one: the service thread
	// may still be polling the old sockets, which close once it lets go.
	auto entry = makeEntry(serial, old->device);
	if (!entry)
		return false;
	entry->listed = listed;
	{
		std::lock_guard lock(mutex);
		// Replacing in place keeps the device's position in the "find" answer.
		std::replace(entries.begin(), entries.end(), old, entry);
		changed.notify_all();
	}
	wake();
	return true;
}

// Locks the mutex itself, so callers look the entry up first and lock again to read its state. The
// shared pointer keeps the entry alive in between, even if it is replaced.
std::shared_ptr<FakePivotd::Entry> FakePivotd::find(const std::string& serial) const {
	std::lock_guard lock(mutex);
	for (const auto& entry : entries)
		if (entry->serial == serial)
			return entry;
	return nullptr;
}

std::shared_ptr<SimulatedDevice> FakePivotd::device(const std::string& serial) const {
	const auto entry = find(serial);
	return entry ? entry->device : nullptr;
}

// Read without the mutex because the port is set before the entry is published; 0 means an unknown
// serial.
uint16_t FakePivotd::controlPort(const std::string& serial) const {
	const auto entry = find(serial);
	return entry ? entry->controlPort : 0;
}

uint16_t FakePivotd::dataPort(const std::string& serial) const {
	const auto entry = find(serial);
	return entry ? entry->dataPort : 0;
}

void FakePivotd::setVersion(std::string text) {
	std::lock_guard lock(mutex);
	versionText = std::move(text);
}

// Applies to this word on the discovery port and every control port, replacing any earlier script
// for it.
void FakePivotd::setReply(const std::string& word, PivotdReply reply) {
	std::lock_guard lock(mutex);
	replies[word] = std::move(reply);
}

// Delayed replies that are already queued are still sent.
void FakePivotd::clearReplies() {
	std::lock_guard lock(mutex);
	replies.clear();
}

std::vector<PivotdRequest> FakePivotd::requests() const {
	std::lock_guard lock(mutex);
	return log;
}

// An empty word matches every request, malformed ones included.
std::vector<PivotdRequest> FakePivotd::requests(const std::string& word) const {
	std::lock_guard lock(mutex);
	std::vector<PivotdRequest> matching;
	for (const auto& request : log)
		if (word.empty() || request.word == word)
			matching.push_back(request);
	return matching;
}

// Requests logged before the call count too, so a caller that wants new ones clears the log first.
bool FakePivotd::waitForRequests(const std::string& word, size_t count, std::chrono::milliseconds timeout) const {
	std::unique_lock lock(mutex);
	return changed.wait_for(lock, timeout, [&] {
		return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const PivotdRequest& request) {
			       return word.empty() || request.word == word;
		       })) >= count;
	});
}

void FakePivotd::clearRequests() {
	std::lock_guard lock(mutex);
	log.clear();
}

uint64_t FakePivotd::comCount(const std::string& serial) const {
	const auto entry = find(serial);
	std::lock_guard lock(mutex);
	return entry ? entry->comCount : 0;
}

void FakePivotd::setComCount(const std::string& serial, uint64_t count) {
	const auto entry = find(serial);
	std::lock_guard lock(mutex);
	if (entry)
		entry->comCount = count;
}

size_t FakePivotd::connectionCount(const std::string& serial) const {
	const auto entry = find(serial);
	std::lock_guard lock(mutex);
	return entry ? entry->connections.size() : 0;
}

// Waits for exactly this count, so 0 waits until all connections are gone. It watches the entry
// found at the start, even if that entry is replaced meanwhile.
bool FakePivotd::waitForConnections(const std::string& serial, size_t count, std::chrono::milliseconds timeout) const {
	const auto entry = find(serial);
	if (!entry)
		return false;
	std::unique_lock lock(mutex);
	return changed.wait_for(lock, timeout, [&] { return entry->connections.size() == count; });
}

std::vector<std::string> FakePivotd::acceptedPeers(const std::string& serial) const {
	const auto entry = find(serial);
	std::lock_guard lock(mutex);
	return entry ? entry->accepted : std::vector<std::string>{};
}

void FakePivotd::dropConnections(const std::string& serial) {
	const auto entry = find(serial);
	if (!entry)
		return;
	std::vector<std::shared_ptr<Connection>> dropped;
	{
		std::lock_guard lock(mutex);
		// Emptying the list under the mutex makes the count drop at once; the shutdowns follow
		// outside it.
		dropped.swap(entry->connections);
		changed.notify_all();
	}
	for (const auto& connection : dropped)
		::shutdown(connection->fd, SHUT_RDWR);
	// Makes the service thread rebuild its poll set and release its references to the dropped
	// connections.
	wake();
}

std::vector<uint8_t> FakePivotd::bytesFromHost(const std::string& serial) const {
	const auto entry = find(serial);
	std::lock_guard lock(mutex);
	return entry ? entry->fromHost : std::vector<uint8_t>{};
}

// Satisfied by at least this many bytes, including those received before the call.
bool FakePivotd::waitForBytesFromHost(const std::string& serial, size_t count,
                                      std::chrono::milliseconds timeout) const {
	const auto entry = find(serial);
	if (!entry)
		return false;
	std::unique_lock lock(mutex);
	return changed.wait_for(lock, timeout, [&] { return entry->fromHost.size() >= count; });
}

void FakePivotd::wake() {
	// Before the first start there is no pipe and no thread to wake.
	if (wakeFds[1] >= 0) {
		const char byte = 0;
		// A full pipe already wakes the service thread.
		[[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &byte, 1);
	}
}

// Each round lists the current sockets under the mutex, polls without it, handles what is ready
// and then sends delayed replies that have come due.
void FakePivotd::serve() {
	// Matches the pollfd at the same index. Its shared pointers keep the descriptors open during
	// the round, even if another thread drops the connection or replaces the entry.
	struct Source {
		std::shared_ptr<Entry> entry;
		std::shared_ptr<Connection> connection;
		enum class Kind { Wake, Discovery, Control, Listen, Data } kind;
	};
	while (!stopping) {
		std::vector<pollfd> fds;
		std::vector<Source> sources;
		auto timeout = ServiceWake;
		{
			std::lock_guard lock(mutex);
			fds.push_back({wakeFds[0], POLLIN, 0});
			sources.push_back({nullptr, nullptr, Source::Kind::Wake});
			if (discoveryFd >= 0) {
				fds.push_back({discoveryFd, POLLIN, 0});
				sources.push_back({nullptr, nullptr, Source::Kind::Discovery});
			}
			for (const auto& entry : entries) {
				fds.push_back({entry->controlFd, POLLIN, 0});
				sources.push_back({entry, nullptr, Source::Kind::Control});
				fds.push_back({entry->listenFd, POLLIN, 0});
				sources.push_back({entry, nullptr, Source::Kind::Listen});
				for (const auto& connection : entry->connections) {
					fds.push_back({connection->fd, POLLIN, 0});
					sources.push_back({entry, connection, Source::Kind::Data});
				}
			}
			// Shortens the wait to the earliest delayed reply. Rounding up turns 30.4 ms into 31,
			// since waking at 30 would find nothing due; an overdue reply gives 0.
			const auto now = std::chrono::steady_clock::now();
			for (const auto& reply : pending)
				timeout = std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(
				                                std::max(reply.due - now, std::chrono::steady_clock::duration{0})));
		}
		const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
		if (ready > 0) {
			for (size_t i = 0; i < fds.size(); ++i) {
				// Nonzero also for hang-ups and errors, which poll reports unasked; the handler
				// learns of them from its failing read.
				if (fds[i].revents == 0)
					continue;
				const Source& source = sources[i];
				switch (source.kind) {
					case Source::Kind::Wake: {
						char drain[64];
						// Empties the pipe, or the next poll would return at once; several wake
						// bytes thus cost one round.
						while (::read(wakeFds[0], drain, sizeof(drain)) > 0) {
						}
						break;
					}
					case Source::Kind::Discovery:
						onDatagram(discoveryFd, nullptr);
						break;
					case Source::Kind::Control:
						onDatagram(source.entry->controlFd, source.entry);
						break;
					case Source::Kind::Listen:
						onAccept(source.entry);
						break;
					case Source::Kind::Data:
						onData(source.entry, source.connection);
						break;
				}
			}
		}
		// Runs after timeouts too, since a delayed reply has no descriptor that could signal it.
		sendDue();
	}
}

void FakePivotd::onDatagram(int fd, const std::shared_ptr<Entry>& entry) {
	char buffer[DatagramBuffer];
	sockaddr_in from{};
	socklen_t length = sizeof(from);
	const ssize_t received =
	    ::recvfrom(fd, buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
	if (received < 0)
		return;
	PivotdRequest request = parseRequest(buffer, static_cast<size_t>(received));
	request.endpoint = entry ? entry->serial : "";
	request.from = from;

	std::optional<PivotdReply> replacement;
	{
		std::lock_guard lock(mutex);
		// Logged before any answer goes out, so a client that has its reply can rely on finding
		// the request here.
		log.push_back(request);
		changed.notify_all();
		const auto found = replies.find(request.word);
		if (found != replies.end()) {
			// Copied before the possible erase. With times at 2, two requests get this reply and
			// the third gets the built-in answer again.
			replacement = found->second;
			if (found->second.times && --*found->second.times == 0)
				replies.erase(found);
		}
	}
	// A scripted reply bypasses answer() and its effects: a scripted "lock" takes no lock and a
	// scripted "close" drops nothing. A reply without text means silence.
	const std::optional<std::string> text = replacement ? replacement->text : answer(request, entry);
	if (!text)
		return;
	if (replacement && replacement->delay.count() > 0) {
		std::lock_guard lock(mutex);
		// Needs no wake: this is the service thread, and its next round takes the new due time
		// into account.
		pending.push_back({std::chrono::steady_clock::now() + replacement->delay, fd, from, *text});
		return;
	}
	::sendto(fd, text->data(), text->size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&from), sizeof(from));
}

// Returns nothing when the daemon should stay silent. That differs from an empty text, such as
// "find" with no listed device, which is sent as an empty datagram.
std::optional<std::string> FakePivotd::answer(const PivotdRequest& request, const std::shared_ptr<Entry>& entry) {
	std::vector<std::shared_ptr<Connection>> dropped;
	std::optional<std::string> text;
	{
		std::lock_guard lock(mutex);
		if (!entry) {
			if (request.word == "version") {
				text = versionText;
			} else if (request.word == "find") {
				std::string list;
				for (const auto& listed : entries)
					if (listed->listed)
						list += listed->serial + " 127.0.0.1 " + std::to_string(listed->controlPort) + "\n";
				text = list;
			}
			return text;
		}
		if (!entry->listed)
			return text;
		const auto now = std::chrono::steady_clock::now();
		// Compares address and port, so a second socket of the same client counts as another peer.
		const bool holder = entry->lockHolder && samePeer(*entry->lockHolder, request.from);
		if (request.word == "open") {
			text = "127.0.0.1 " + std::to_string(entry->dataPort);
		} else if (request.word == "close") {
			auto& connections = entry->connections;
			for (auto it = connections.begin(); it != connections.end();) {
				// The answer is "1" even when no connection matches.
				if (peerText((*it)->peer) == request.rest) {
					dropped.push_back(*it);
					it = connections.erase(it);
				} else {
					++it;
				}
			}
			changed.notify_all();
			text = "1";
		} else if (request.word == "lock") {
			const auto lease = comArgument(request.rest);
			// If A sends "com 500" at 0 ms, B is refused at 300 ms and succeeds at 500 ms. If A
			// asks again at 300 ms, its lease runs until 800 ms.
			if (lease && (!entry->lockHolder || holder || now >= entry->lockExpiry)) {
				entry->lockHolder = request.from;
				entry->lockExpiry = now + std::chrono::milliseconds(*lease);
				text = "1";
			} else {
				text = "0";
			}
		} else if (request.word == "load" && request.rest == "com") {
			text = std::to_string(entry->comCount);
		} else if (request.word == "store") {
			// A malformed count leaves the stored one unchanged, and the answer is still "1".
			if (const auto count = comArgument(request.rest))
				entry->comCount = *count;
			text = "1";
		} else if (request.word == "unlock" && request.rest == "com") {
			// Another peer's unlock leaves the lock alone but gets the same answer.
			if (holder)
				entry->lockHolder.reset();
			text = "1";
		}
	}
	// What the client sent before its close request is still taken, as a
	// daemon that reads its connections in order would have.
	for (const auto& connection : dropped) {
		// Continues while bytes arrive and stops when none are waiting or the stream has ended. It
		// must run outside the mutex, which takeData locks itself.
		while (takeData(entry, *connection).value_or(false)) {
		}
		::shutdown(connection->fd, SHUT_RDWR);
	}
	return text;
}

void FakePivotd::onAccept(const std::shared_ptr<Entry>& entry) {
	sockaddr_in peer{};
	socklen_t length = sizeof(peer);
	// Blocking, unlike the listener: device output waits for the client.
	const int fd = ::accept4(entry->listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
	if (fd < 0)
		return;
	auto connection = std::make_shared<Connection>(fd, peer);
	std::lock_guard lock(mutex);
	// The next round's poll set includes it.
	entry->connections.push_back(std::move(connection));
	entry->accepted.push_back(peerText(peer));
	changed.notify_all();
}

// True means bytes were taken, false that none are waiting now, and nothing that the stream has
// ended or failed.
std::optional<bool> FakePivotd::takeData(const std::shared_ptr<Entry>& entry, Connection& connection) {
	std::vector<uint8_t> buffer(DataBuffer);
	// Accepted sockets block by default, so this one read must ask not to wait.
	const ssize_t received = ::recv(connection.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
	if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
		return false;
	if (received <= 0)
		return std::nullopt;
	buffer.resize(static_cast<size_t>(received));
	{
		std::lock_guard lock(mutex);
		entry->fromHost.insert(entry->fromHost.end(), buffer.begin(), buffer.end());
		changed.notify_all();
	}
	// Called without the mutex, because output the device produces during this call would lock it
	// in sendToConnections.
	entry->device->receiveFromHost(buffer);
	return true;
}

void FakePivotd::onData(const std::shared_ptr<Entry>& entry, const std::shared_ptr<Connection>& connection) {
	if (takeData(entry, *connection).has_value())
		return;
	std::lock_guard lock(mutex);
	auto& connections = entry->connections;
	// Removes nothing if the connection was already dropped elsewhere.
	connections.erase(std::remove(connections.begin(), connections.end(), connection), connections.end());
	changed.notify_all();
}

// Gives every current connection the full bytes; with none, they are discarded. Working on a copy
// of the list keeps the mutex free during a blocked send, so stop() can still shut that socket
// down.
void FakePivotd::sendToConnections(const std::shared_ptr<Entry>& entry, const std::vector<uint8_t>& bytes) {
	std::vector<std::shared_ptr<Connection>> connections;
	{
		std::lock_guard lock(mutex);
		connections = entry->connections;
	}
	for (const auto& connection : connections) {
		std::lock_guard lock(connection->sendMutex);
		// One send may take only part of the buffer, so the loop resumes where it ended.
		size_t done = 0;
		while (done < bytes.size()) {
			const ssize_t sent = ::send(connection->fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
			if (sent < 0 && errno == EINTR)
				continue;
			// A closed or shut-down connection; the service thread drops it.
			if (sent <= 0)
				break;
			done += static_cast<size_t>(sent);
		}
	}
}

void FakePivotd::sendDue() {
	std::vector<Pending> due;
	{
		std::lock_guard lock(mutex);
		const auto now = std::chrono::steady_clock::now();
		// Replies that are due in the same round go out in the order they were queued, not by due
		// time.
		for (auto it = pending.begin(); it != pending.end();) {
			if (it->due <= now) {
				due.push_back(std::move(*it));
				it = pending.erase(it);
			} else {
				++it;
			}
		}
	}
	for (const auto& reply : due)
		::sendto(reply.fd, reply.text.data(), reply.text.size(), MSG_NOSIGNAL,
		         reinterpret_cast<const sockaddr*>(&reply.to), sizeof(reply.to));
}

} // namespace velnor::sim
