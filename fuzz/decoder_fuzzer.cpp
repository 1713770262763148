// Feeds arbitrary device bytes through the packetizer into the decoder, the
// way the communication read thread does, with the checksum tested or
// skipped. The first input byte chooses the mode, the tick length and how the
// stream is cut into transport reads.
#include "fuzz/devicereads.h"
#include "fuzz/fuzzcheck.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	if (size < 1)
		return 0;
	fuzz::DecodeInReads(data[0], data + 1, size - 1,
	                    [](const std::shared_ptr<velnor::Message>& message) { fuzz::Check(message != nullptr); });
	return 0;
}
