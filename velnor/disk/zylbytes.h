#pragma once

// Field access shared by the log-record classes. Every caller has checked
// that the record holds its whole size before building from it.

#include "velnor/communication/message/littleendian.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace velnor::zylbytes {

template <std::unsigned_integral T>
T At(const uint8_t* record, size_t offset) {
	return littleendian::Read<T>(std::span<const uint8_t>(record + offset, sizeof(T)), 0);
}

// The 16-bit sum, with wrap-around, of the u16 words first..last.
inline uint16_t WordSum(const uint8_t* record, size_t firstWord, size_t lastWord) {
	uint16_t sum = 0;
	for (size_t word = firstWord; word <= lastWord; word++)
		sum = static_cast<uint16_t>(sum + At<uint16_t>(record, 2 * word));
	return sum;
}

// The 32-bit sum, with wrap-around, of `words` u32 words from `offset` on.
inline uint32_t LongSum(const uint8_t* record, size_t offset, size_t words) {
	uint32_t sum = 0;
	for (size_t word = 0; word < words; word++)
		sum += At<uint32_t>(record, offset + 4 * word);
	return sum;
}

// The u32 whose bytes are 0, 0, record[offset], record[offset + 1]: a payload that starts two bytes into a word is
// summed as if aligned, the missing bytes counted as 0.
inline uint32_t UpperHalfWord(const uint8_t* record, size_t offset) {
	return static_cast<uint32_t>(At<uint16_t>(record, offset)) << 16;
}

} // namespace velnor::zylbytes
