// Feeds arbitrary device bytes to the disk-details decoder, with every disk
// count a model could pass, and checks that what decodes encodes back.
#include "fuzz/fuzzcheck.h"
#include "velnor/disk/diskdetails.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	if (size == 0)
		return 0;
	const size_t diskCount = data[0] % 16;
	// An exact-sized copy, so that any read past the image is caught.
	const std::vector<uint8_t> image(data + 1, data + size);
	const auto details = velnor::DiskDetails::Decode(image, diskCount, [](velnor::APIEvent::Type, velnor::APIEvent::Severity) {});
	if (!details) {
		fuzz::Check(image.size() < velnor::DiskDetails::ImageSize || diskCount > velnor::DiskDetails::MaximumDisks);
		return 0;
	}
	fuzz::Check(details->disks.size() == diskCount);
	const auto encoded = velnor::DiskDetails::Encode(*details);
	fuzz::Check(encoded.size() == velnor::DiskDetails::ImageSize);
	const auto again = velnor::DiskDetails::Decode(encoded, diskCount, [](velnor::APIEvent::Type, velnor::APIEvent::Severity) {});
	fuzz::Check(again && *again == *details);
	return 0;
}
