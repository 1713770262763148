// Feeds arbitrary reply texts to every reader of the sharing daemon's
// replies and checks what they accept against the protocol's rules.
#include "velnor/platform/posix/pivotdprotocol.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void checkEndpoint(const velnor::Address& endpoint) {
	if (!endpoint.valid() || !endpoint.isLoopback() || endpoint.port() == 0)
		__builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	using namespace velnor::PivotdProtocol;
	// An exact-sized copy, so that any read past the reply is caught.
	const std::string reply(reinterpret_cast<const char*>(data), size);

	size_t lines = 0;
	for (const auto& line : ReadDeviceList(reply)) {
		++lines;
		if (!line)
			continue;
		if (line->serial.empty() || line->serial.size() > MaxSerialLength ||
		    line->serial.find_first_of(" \n") != std::string::npos)
			__builtin_trap();
		checkEndpoint(line->control);
	}
	if (lines > reply.size() / 2 + 1)
		__builtin_trap();

	if (const auto endpoint = ReadOpenReply(reply))
		checkEndpoint(*endpoint);

	const auto number = ReadNumber(reply);
	if (number && (reply.empty() || reply[0] < '0' || reply[0] > '9'))
		__builtin_trap();
	const auto count = ReadCount(reply);
	if (count != (reply.empty() ? std::optional<uint64_t>(0) : number))
		__builtin_trap();
	if (const auto port = ReadPort(reply); port && (*port == 0 || !number || *number != *port))
		__builtin_trap();

	if (LockGranted(reply) != (reply == "1"))
		__builtin_trap();

	size_t joined = 0;
	const auto pieces = Split(reply, ' ');
	for (const auto& piece : pieces)
		joined += piece.size();
	if (!reply.empty() && joined + pieces.size() - 1 != reply.size())
		__builtin_trap();
	return 0;
}
