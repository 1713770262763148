#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velnor::littleendian {

// Device records and replies are little-endian on the wire whatever the
// host's order.
// Callers check the payload size before reading: a short reply is refused by
// its decoder, never read past its end.
template <std::unsigned_integral T>
T Read(std::span<const uint8_t> bytes, size_t offset) {
	T value = 0;
	for (size_t i = 0; i < sizeof(T); i++)
		value |= static_cast<T>(static_cast<T>(bytes[offset + i]) << (8 * i));
	return value;
}

// Overwrites sizeof(T) bytes at offset, which the caller has made room for.
template <std::unsigned_integral T>
void Write(std::span<uint8_t> bytes, size_t offset, T value) {
	for (size_t i = 0; i < sizeof(T); i++)
		bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

template <std::unsigned_integral T>
void Append(std::vector<uint8_t>& out, T value) {
	for (size_t i = 0; i < sizeof(T); i++)
		out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline bool Holds(std::span<const uint8_t> bytes, size_t offset, size_t count) {
	return offset <= bytes.size() && count <= bytes.size() - offset;
}

} // namespace velnor::littleendian
