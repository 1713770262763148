#pragma once

// The text side of the device-sharing daemon's protocol: the endpoint type,
// the request texts and the readers of the reply texts. Nothing here touches
// a socket, so every reader can be tested and fuzzed on its own.

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor {

// An endpoint of the daemon, copied by value.
class Address {
public:
	Address() = default;
	// The text must be a dotted IPv4 address; valid() tells whether it was.
	Address(std::string text, uint16_t port);

	const std::string& text() const { return addressText; }
	uint16_t port() const { return portNumber; }
	const sockaddr_in& socketAddress() const { return socket; }

	bool valid() const { return parsed; }
	// In 127.0.0.0/8, where the daemon lives.
	bool isLoopback() const;

private:
	std::string addressText;
	uint16_t portNumber = 0;
	sockaddr_in socket{};
	bool parsed = false;
};

namespace PivotdProtocol {

// The client's protocol version; every request begins with it.
inline constexpr std::string_view ClientVersion = "2";
// Daemons older than this do not speak the protocol below.
inline constexpr uint64_t MinimumDaemonVersion = 2;
inline constexpr std::string_view DiscoveryAddressText = "127.0.0.1";
inline constexpr uint16_t DiscoveryPort = 26741;

// Receive buffer sizes; a longer reply datagram is cut to them.
inline constexpr size_t ListReplySize = 512; // version, find, open
inline constexpr size_t CountReplySize = 20; // load com
inline constexpr size_t AckReplySize = 1;    // close, lock, store, unlock

inline constexpr std::string_view VersionRequest = " version";
inline constexpr std::string_view FindRequest = " find";
inline constexpr std::string_view OpenRequest = " open";
inline constexpr std::string_view LockRequest = " lock com 1000";
inline constexpr std::string_view LoadRequest = " load com";
inline constexpr std::string_view UnlockRequest = " unlock com";
std::string CloseRequest(const std::string& localAddress, uint16_t localPort);
std::string StoreRequest(uint64_t count);
// The whole datagram of a request text: the version text in front.
std::string Datagram(std::string_view requestText);

// The daemon's discovery endpoint, 127.0.0.1:26741; not configurable.
const Address& DiscoveryEndpoint();

// Each delimiter ends one piece, the characters after the last one make a
// last piece (possibly empty); an empty text gives no piece at all.
std::vector<std::string> Split(std::string_view text, char delimiter);

// The decimal number at the start of a text: at least one digit, read up to
// the first character that is not one. Empty on no digit or on overflow.
std::optional<uint64_t> ReadNumber(std::string_view text);
// A port token: a number as above in 1..65535.
std::optional<uint16_t> ReadPort(std::string_view text);
// An endpoint from an address token and a port token. The daemon is a local
// service, so anything outside 127.0.0.0/8 is refused: a process that took
// the daemon's port must not be able to send device traffic to another host.
std::optional<Address> ReadEndpoint(std::string_view addressText, std::string_view portText);

// The longest serial number a device record holds.
inline constexpr size_t MaxSerialLength = 6;

struct ListedDevice {
	std::string serial;
	Address control;
};

// One non-empty line of a "find" reply: a device, or nothing for a line that
// is not a serial (1 to 6 characters), an address and a port.
using ListLine = std::optional<ListedDevice>;
// The non-empty lines of a "find" reply, in order.
std::vector<ListLine> ReadDeviceList(std::string_view reply);

// The data connection of an "open" reply: exactly an address and a port.
std::optional<Address> ReadOpenReply(std::string_view reply);

// The count of a "load com" reply; an empty reply counts as 0.
std::optional<uint64_t> ReadCount(std::string_view reply);

// Whether the lock is held: the one character 1.
bool LockGranted(std::string_view reply);

// What enabling or disabling network communication does with the daemon's
// count of clients that have it enabled, so that only the last client to
// disable it turns it off at the device.
struct ComCountStep {
	bool sendMessage = false;
	std::optional<uint64_t> store;
};
ComCountStep DecideComCount(bool enable, uint64_t storedCount, bool enabledHere);

} // namespace PivotdProtocol
} // namespace velnor
