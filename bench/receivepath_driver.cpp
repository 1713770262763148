// Runs classic CAN frames through the receive path for an instruction count:
// `receivepath_driver <passes>` sends the same stream `passes` times, so that
// two runs differ by the frames alone and not by start-up or the stream's
// making.
#include "bench/packetstream.h"
#include "bench/receivepath.h"
#include "velnor/communication/message/network.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
	if (argc != 2) {
		std::fprintf(stderr, "usage: %s <passes>\n", argv[0]);
		return 2;
	}
	const long passes = std::strtol(argv[1], nullptr, 10);
	size_t perStream = 0;
	const auto stream = bench::LongPacketStream(uint16_t(velnor::Network::NetID::DWCAN_01), bench::ClassicCANRecord(),
	                                            1 << 16, perStream);
	bench::ReceivePath path;
	size_t decoded = 0;
	for (long pass = 0; pass < passes; ++pass)
		decoded += path.run(stream, 4096);
	path.finish();
	const size_t expected = perStream * size_t(passes);
	if (decoded != expected || path.framesWritten() != expected) {
		std::fprintf(stderr, "%zu frames decoded and %llu written of %zu\n", decoded,
		             static_cast<unsigned long long>(path.framesWritten()), expected);
		return 1;
	}
	std::printf("%zu\n", perStream);
	return 0;
}
