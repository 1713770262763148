/*
 * Reads and writes byte ranges by splitting them at 512-byte sector borders over a map keyed by
 * sector index. Both methods check contains() first, which also rules out position + length
 * wrapping around. Writes keep the rule that a stored sector holds some byte other than zero, and
 * reads leave zeros wherever no sector is stored.
 */
#include "test/doubles/sparseimage.h"

#include <algorithm>

namespace velnor::sim {

std::vector<uint8_t> SparseImage::read(uint64_t position, size_t length) const {
	if (!contains(position, length))
		return {};
	std::vector<uint8_t> out(length, 0);
	// Rounding down finds the sector that position falls inside. For position 510 and length 4,
	// sector 0 fills out[0] and out[1], and sector 1 fills the other two.
	for (auto it = sectors.lower_bound(position / SectorBytes);
	     it != sectors.end() && it->first * SectorBytes < position + length; ++it) {
		const uint64_t sectorStart = it->first * SectorBytes;
		const uint64_t from = std::max(position, sectorStart);
		const uint64_t to = std::min(position + length, sectorStart + SectorBytes);
		std::copy(it->second.begin() + static_cast<std::ptrdiff_t>(from - sectorStart),
		          it->second.begin() + static_cast<std::ptrdiff_t>(to - sectorStart),
		          out.begin() + static_cast<std::ptrdiff_t>(from - position));
	}
	return out;
}

bool SparseImage::write(uint64_t position, const uint8_t* data, size_t length) {
	if (!contains(position, length))
		return false;
	for (uint64_t at = position; at < position + length;) {
		const uint64_t sector = at / SectorBytes;
		const uint64_t offset = at - sector * SectorBytes;
		const uint64_t count = std::min<uint64_t>(SectorBytes - offset, position + length - at);
		const uint8_t* from = data + (at - position);
		auto it = sectors.find(sector);
		if (it == sectors.end()) {
			// Zeros over an unstored sector change nothing.
			if (std::all_of(from, from + count, [](uint8_t b) { return b == 0; })) {
				at += count;
				continue;
			}
			it = sectors.emplace(sector, Sector{}).first;
		}
		std::copy(from, from + count, it->second.begin() + static_cast<std::ptrdiff_t>(offset));
		// Zeros may have overwritten the last data here, and storedSectors() must not count such a
		// sector.
		if (std::all_of(it->second.begin(), it->second.end(), [](uint8_t b) { return b == 0; }))
			sectors.erase(it);
		at += count;
	}
	return true;
}

} // namespace velnor::sim
