// Feeds arbitrary module bytes to the wireless module's reply decoder.
#include "fuzz/fuzzcheck.h"
#include "velnor/communication/message/aerlocommandpacket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	// An exact-sized copy, so that any read past the reply is caught.
	const std::vector<uint8_t> bytes(data, data + size);
	const auto message = velnor::Aerlo::CommandPacket::DecodeToMessage(bytes);
	if (!message)
		return 0;
	fuzz::Check(message->responseTo.has_value());
	if (message->status) {
		fuzz::Check(10 + message->status->captures.size() * velnor::Aerlo::CaptureInfo::Size <= size);
		for (const auto& capture : message->status->captures)
			fuzz::Check(capture.uploadCount() >= 1 && capture.uploadCount() <= 8);
	}
	if (message->vin)
		fuzz::Check(message->vin->size() + 4 <= size);
	return 0;
}
