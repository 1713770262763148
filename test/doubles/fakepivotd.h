#pragma once

// FakePivotd: a stand-in for the device-sharing daemon, for tests and for
// running the capture program without hardware. It is written from the
// daemon protocol alone and shares no code with the library's client, so a
// mistake on one side cannot hide the same mistake on the other.
//
//   discovery endpoint  UDP 127.0.0.1:26741 (or another port): "version", "find"
//   control endpoint    UDP 127.0.0.1:<ephemeral>, one per device: "open",
//                       "close", "lock com", "load com", "store com", "unlock com"
//   data connection     TCP 127.0.0.1:<ephemeral>, one listener per device; every
//                       accepted connection carries that device's byte stream
//
// Each device is a SimulatedDevice: what a client sends on a data connection
// goes into receiveFromHost, and what the device outputs goes to every data
// connection of that device (blocking, so TCP flow control holds the device
// back when a client reads slowly).
//
// Its own answers: version "2" (changeable); find lists every device as
// "<serial> 127.0.0.1 <control port>\n"; open answers "127.0.0.1 <data port>";
// close drops the data connection whose peer the request names and answers
// "1"; lock com grants the com lock for the milliseconds given when it is free,
// expired or held by the same sender ("1", else "0"); load com answers the
// count; store com sets it; unlock com releases the lock. Any answer can be
// replaced, delayed or withheld per request word, and every request is logged.
//
// Threads: one service thread serves every socket. Every public function may
// be called from any thread.

#include "test/doubles/simulateddevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velnor::sim {

// One request datagram as the fake daemon saw it.
struct PivotdRequest {
	std::string endpoint; // "" for the discovery endpoint, else the device's serial
	std::string datagram; // the whole datagram
	std::string version;  // the leading digits
	std::string word;     // "version", "find", "open", "close", "lock", "load", "store", "unlock"
	std::string rest;     // what follows the word and its blank
	sockaddr_in from{};
};

// An answer given in place of the fake's own.
struct PivotdReply {
	std::optional<std::string> text; // none: the request is not answered
	std::chrono::milliseconds delay{0};
	std::optional<size_t> times; // how many requests it answers; none: until cleared

	static PivotdReply Text(std::string text) { return {std::move(text), {}, {}}; }
	static PivotdReply Silent() { return {std::nullopt, {}, {}}; }
	static PivotdReply Late(std::string text, std::chrono::milliseconds delay) { return {std::move(text), delay, {}}; }
};

class FakePivotd {
public:
	static constexpr uint16_t DiscoveryPort = 26741;

	// discoveryPort 0: no discovery endpoint (a test that reaches the devices'
	// control endpoints directly needs no fixed port).
	explicit FakePivotd(uint16_t discoveryPort = DiscoveryPort);
	~FakePivotd();
	FakePivotd(const FakePivotd&) = delete;
	FakePivotd& operator=(const FakePivotd&) = delete;

	// Binds the discovery endpoint and starts serving; false when the port is
	// taken (the fake then serves nothing).
	bool start();
	// start, tried again until the port is free or the time is up: a daemon of
	// another test run may hold the port for a moment.
	bool startWithin(std::chrono::milliseconds limit);
	void stop();

	// Adds a device with its control endpoint and data listener, before or
	// after start. Empty when a socket cannot be made.
	std::shared_ptr<SimulatedDevice> addDevice(const std::string& serial, DeviceProfile profile = {});
	std::shared_ptr<SimulatedDevice> device(const std::string& serial) const;
	uint16_t controlPort(const std::string& serial) const;
	uint16_t dataPort(const std::string& serial) const;

	void setVersion(std::string text);
	// Replaces the answer to every request with this word, on any endpoint.
	void setReply(const std::string& word, PivotdReply reply);
	void clearReplies();

	std::vector<PivotdRequest> requests() const;
	// Requests with this word, in order ("" matches every word).
	std::vector<PivotdRequest> requests(const std::string& word) const;
	bool waitForRequests(const std::string& word, size_t count, std::chrono::milliseconds timeout) const;
	void clearRequests();

	uint64_t comCount(const std::string& serial) const;
	void setComCount(const std::string& serial, uint64_t count);

	// The data connections of a device that are open now.
	size_t connectionCount(const std::string& serial) const;
	bool waitForConnections(const std::string& serial, size_t count, std::chrono::milliseconds timeout) const;
	// Every peer a data connection of the device was accepted from, as
	// "<address> <port>", the form the close request names it by.
	std::vector<std::string> acceptedPeers(const std::string& serial) const;
	// Closes the device's data connections from the daemon's side.
	void dropConnections(const std::string& serial);
	// As for a device that went away: its data connections and endpoints
	// are closed and find no longer lists it.
	void unlistDevice(const std::string& serial);
	// As for a device that restarted: its data connections are closed and it
	// is listed again (if it was not) with new control and data ports, where
	// the same simulated device answers. False when a socket cannot be made.
	bool relistDevice(const std::string& serial);

	// Every byte received on the device's data connections, in order.
	std::vector<uint8_t> bytesFromHost(const std::string& serial) const;
	bool waitForBytesFromHost(const std::string& serial, size_t count, std::chrono::milliseconds timeout) const;

private:
	struct Connection;
	struct Entry;
	struct Pending {
		std::chrono::steady_clock::time_point due;
		int fd;
		sockaddr_in to;
		std::string text;
	};

	uint16_t discoveryPortNumber;
	int discoveryFd = -1;
	int wakeFds[2] = {-1, -1};
	std::thread service;
	std::atomic<bool> stopping{false};
	bool running = false;

	mutable std::mutex mutex;
	mutable std::condition_variable changed;
	std::vector<std::shared_ptr<Entry>> entries;
	std::string versionText = "2";
	std::map<std::string, PivotdReply> replies;
	std::vector<PivotdRequest> log;
	std::vector<Pending> pending;

	std::shared_ptr<Entry> find(const std::string& serial) const;
	// A listed entry with its own sockets for the device; null when a socket
	// cannot be made.
	std::shared_ptr<Entry> makeEntry(const std::string& serial, std::shared_ptr<SimulatedDevice> device);
	// Closes the device's connections and endpoints and gives it new ones.
	bool replaceEntry(const std::string& serial, bool listed);
	void wake();
	void serve();
	void onDatagram(int fd, const std::shared_ptr<Entry>& entry);
	std::optional<std::string> answer(const PivotdRequest& request, const std::shared_ptr<Entry>& entry);
	void onAccept(const std::shared_ptr<Entry>& entry);
	void onData(const std::shared_ptr<Entry>& entry, const std::shared_ptr<Connection>& connection);
	// Takes what one receive gives: true when bytes came, false when none
	// were waiting, empty when the connection ended.
	std::optional<bool> takeData(const std::shared_ptr<Entry>& entry, Connection& connection);
	void sendToConnections(const std::shared_ptr<Entry>& entry, const std::vector<uint8_t>& bytes);
	void sendDue();
};

} // namespace velnor::sim
