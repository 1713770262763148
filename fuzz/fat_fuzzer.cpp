// Feeds an arbitrary card image to the log-file lookup and its FAT reader.
// The image reads as zeros beyond its end, so that small inputs can still
// describe volumes, partitions and folders far into a card.
#include "fuzz/fuzzcheck.h"
#include "velnor/disk/fat.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	const std::vector<uint8_t> card(data, data + size);
	const auto found = velnor::Disk::FindZylInFAT(
	    [&](uint64_t position, uint8_t* into, uint64_t amount) {
		    std::memset(into, 0, amount);
		    if (position < card.size())
			    std::memcpy(into, card.data() + position, std::min<uint64_t>(amount, card.size() - position));
		    return std::optional<uint64_t>(amount);
	    },
	    [](velnor::APIEvent::Type, velnor::APIEvent::Severity) {});
	if (found)
		fuzz::Check(*found % 512 == 0 && *found >= 512);
	return 0;
}
