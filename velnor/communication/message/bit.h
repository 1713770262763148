#pragma once

#include <cstdint>

namespace velnor {

// Records and replies pack their flags into single bytes.
inline bool Bit(uint8_t value, unsigned bit) {
	return (value >> bit) & 1;
}

} // namespace velnor
