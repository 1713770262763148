/*
 * Builds the request texts and reads the reply texts of the daemon's protocol. Replies are cut by
 * Split, numbers go through ReadNumber, and the endpoints in "find" and "open" replies pass
 * ReadEndpoint, which admits loopback addresses only. Malformed text comes back as an empty
 * optional, and the caller decides what to report. DecideComCount holds the counting rule apart
 * from the exchanges that load and store the count.
 */
#include "velnor/platform/posix/pivotdprotocol.h"

#include <arpa/inet.h>
#include <limits>

namespace velnor {

Address::Address(std::string text, uint16_t port) : addressText(std::move(text)), portNumber(port) {
	socket.sin_family = AF_INET;
	socket.sin_port = htons(port);
	parsed = inet_pton(AF_INET, addressText.c_str(), &socket.sin_addr) == 1;
}

bool Address::isLoopback() const {
	return parsed && (ntohl(socket.sin_addr.s_addr) >> 24) == 127;
}

namespace PivotdProtocol {

std::string Datagram(std::string_view requestText) {
	// The request texts start with a space, which separates them from the version: "2 store com
	// 3".
	std::string datagram(ClientVersion);
	datagram += requestText;
	return datagram;
}

std::string CloseRequest(const std::string& localAddress, uint16_t localPort) {
	return " close " + localAddress + " " + std::to_string(localPort);
}

std::string StoreRequest(uint64_t count) {
	return " store com " + std::to_string(count);
}

const Address& DiscoveryEndpoint() {
	static const Address endpoint(std::string(DiscoveryAddressText), DiscoveryPort);
	return endpoint;
}

std::vector<std::string> Split(std::string_view text, char delimiter) {
	std::vector<std::string> pieces;
	if (text.empty())
		return pieces;
	size_t start = 0;
	while (true) {
		const size_t end = text.find(delimiter, start);
		if (end == std::string_view::npos) {
			pieces.emplace_back(text.substr(start));
			return pieces;
		}
		pieces.emplace_back(text.substr(start, end - start));
		start = end + 1;
	}
}

std::optional<uint64_t> ReadNumber(std::string_view text) {
	constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
	uint64_t value = 0;
	size_t digits = 0;
	for (const char c : text) {
		if (c < '0' || c > '9')
			break;
		const uint64_t digit = static_cast<uint64_t>(c - '0');
		// Tests before multiplying, since unsigned overflow would wrap unnoticed. With value
		// 1844674407370955161, digit 5 still fits and gives the maximum, while digit 6 lowers the
		// limit to ...160 and is refused.
		if (value > (max - digit) / 10)
			return std::nullopt;
		value = value * 10 + digit;
		++digits;
	}
	if (digits == 0)
		return std::nullopt;
	return value;
}

std::optional<uint16_t> ReadPort(std::string_view text) {
	const auto number = ReadNumber(text);
	if (!number || *number == 0 || *number > std::numeric_limits<uint16_t>::max())
		return std::nullopt;
	return static_cast<uint16_t>(*number);
}

std::optional<Address> ReadEndpoint(std::string_view addressText, std::string_view portText) {
	const auto port = ReadPort(portText);
	if (!port)
		return std::nullopt;
	Address address{std::string(addressText), *port};
	if (!address.isLoopback())
		return std::nullopt;
	return address;
}

std::vector<ListLine> ReadDeviceList(std::string_view reply) {
	std::vector<ListLine> lines;
	for (const auto& line : Split(reply, '\n')) {
		// Two spaces in a row make an empty token, so a doubled space after the serial turns the
		// line into a bad one. Tokens after the third are ignored.
		const auto tokens = Split(line, ' ');
		if (tokens.empty())
			continue;
		// A longer serial would have to be cut to fit a device record, and
		// the cut text would name some other device.
		if (tokens.size() < 3 || tokens[0].empty() || tokens[0].size() > MaxSerialLength) {
			lines.emplace_back(std::nullopt);
			continue;
		}
		auto endpoint = ReadEndpoint(tokens[1], tokens[2]);
		if (!endpoint) {
			lines.emplace_back(std::nullopt);
			continue;
		}
		lines.emplace_back(ListedDevice{tokens[0], std::move(*endpoint)});
	}
	return lines;
}

std::optional<Address> ReadOpenReply(std::string_view reply) {
	const auto tokens = Split(reply, ' ');
	// A trailing space already adds an empty third piece and refuses the reply.
	if (tokens.size() != 2)
		return std::nullopt;
	return ReadEndpoint(tokens[0], tokens[1]);
}

std::optional<uint64_t> ReadCount(std::string_view reply) {
	if (reply.empty())
		return 0;
	return ReadNumber(reply);
}

bool LockGranted(std::string_view reply) {
	return reply == "1";
}

// Two clients enabling store 1, then 2. The first to disable stores 1 and sends nothing; the
// second finds 1, stores 0 and sends the message. `enabledHere` keeps a client from being counted,
// or taken off, twice.
ComCountStep DecideComCount(bool enable, uint64_t storedCount, bool enabledHere) {
	if (enable) {
		if (enabledHere)
			return {true, std::nullopt};
		return {true, storedCount + 1};
	}
	if (storedCount <= 1) {
		// This client is the last one (or the count was lost): the device
		// is told, and the count is set to 0 if this client was counted.
		if (enabledHere)
			return {true, 0};
		// Not counted here, so a count of 1 belongs to another client and the device stays on; at
		// 0 nobody needs it.
		return {storedCount == 0, std::nullopt};
	}
	if (enabledHere)
		return {false, storedCount - 1};
	return {false, std::nullopt};
}

} // namespace PivotdProtocol
} // namespace velnor
