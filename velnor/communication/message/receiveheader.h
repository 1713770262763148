#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velnor {

// Readers for the 24-byte header that starts every bus receive record, and
// for the little-endian fields the bus codecs take from those records. The
// callers check the record's size before they read.
namespace ReceiveHeader {

inline constexpr std::size_t Size = 24;
inline constexpr std::uint64_t TimestampMask = (std::uint64_t(1) << 60) - 1;

inline std::uint16_t ReadU16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
	return std::uint16_t(bytes[at] | (bytes[at + 1] << 8));
}

inline std::uint32_t ReadU32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
	return std::uint32_t(ReadU16(bytes, at)) | (std::uint32_t(ReadU16(bytes, at + 2)) << 16);
}

inline std::uint64_t ReadU64(const std::vector<std::uint8_t>& bytes, std::size_t at) {
	return std::uint64_t(ReadU32(bytes, at)) | (std::uint64_t(ReadU32(bytes, at + 4)) << 32);
}

// Device ticks: the top nibble of byte 23 carries a flag of the bus codec,
// not time.
inline std::uint64_t Timestamp(const std::vector<std::uint8_t>& bytes) {
	return ReadU64(bytes, 16) & TimestampMask;
}

} // namespace ReceiveHeader

} // namespace velnor
