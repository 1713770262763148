#pragma once

#include <cstdint>

namespace velnor {

// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, preset and
// final inversion), continued from `initial` (0 to start a new one). A length
// of 0 gives `initial`.
uint32_t crc32(uint32_t initial, const uint8_t* data, uint32_t length);

// The CRC run backwards: the value c for which crc32(c, data, length) is
// `crc`. A length of 0 gives `crc`.
uint32_t revcrc32(uint32_t crc, const uint8_t* data, uint32_t length);

} // namespace velnor
