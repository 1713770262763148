// Feeds arbitrary reply texts to every reader of the sharing daemon's
// replies and checks what they accept against the protocol's rules.
#include "fuzz/fuzzcheck.h"
#include "velnor/platform/posix/pivotdprotocol.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using fuzz::Check;

void CheckEndpoint(const velnor::Address& endpoint) {
	Check(endpoint.valid() && endpoint.isLoopback() && endpoint.port() != 0);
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
		Check(!line->serial.empty() && line->serial.size() <= MaxSerialLength &&
		      line->serial.find_first_of(" \n") == std::string::npos);
		CheckEndpoint(line->control);
	}
	Check(lines <= reply.size() / 2 + 1);

	if (const auto endpoint = ReadOpenReply(reply))
		CheckEndpoint(*endpoint);

	const auto number = ReadNumber(reply);
	Check(!number || (!reply.empty() && reply[0] >= '0' && reply[0] <= '9'));
	const auto count = ReadCount(reply);
	Check(count == (reply.empty() ? std::optional<uint64_t>(0) : number));
	if (const auto port = ReadPort(reply))
		Check(*port != 0 && number && *number == *port);

	Check(LockGranted(reply) == (reply == "1"));

	size_t joined = 0;
	const auto pieces = Split(reply, ' ');
	for (const auto& piece : pieces)
		joined += piece.size();
	if (!reply.empty())
		Check(joined + pieces.size() - 1 == reply.size());
	return 0;
}
