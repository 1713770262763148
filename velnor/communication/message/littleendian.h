#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velnor {

// Little-endian reads from device replies; the caller has checked that the
// bytes are there.
inline uint16_t ReadU16LE(const std::vector<uint8_t>& bytes, size_t offset) {
	return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

inline uint32_t ReadU32LE(const std::vector<uint8_t>& bytes, size_t offset) {
	return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
	       static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

} // namespace velnor
