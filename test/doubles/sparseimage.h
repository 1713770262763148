#pragma once

// A disk image of a fixed size that stores only the sectors holding a byte
// other than zero, so that a card with data far in (a log area 96 MiB on)
// costs memory only for what was written. Unstored sectors read as zeros.
// Not thread-safe: its owner serialises access.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace velnor::sim {

class SparseImage {
public:
	static constexpr size_t SectorBytes = 512;

	explicit SparseImage(uint64_t bytes) : bytes(bytes) {}

	uint64_t size() const { return bytes; }
	// Whether [position, position + length) lies inside the image.
	bool contains(uint64_t position, uint64_t length) const { return position <= bytes && length <= bytes - position; }
	// Empty when the range is not inside the image.
	std::vector<uint8_t> read(uint64_t position, size_t length) const;
	// False, and nothing written, when the range is not inside the image.
	bool write(uint64_t position, const uint8_t* data, size_t length);
	size_t storedSectors() const { return sectors.size(); }

private:
	using Sector = std::array<uint8_t, SectorBytes>;

	uint64_t bytes;
	std::map<uint64_t, Sector> sectors;
};

} // namespace velnor::sim
