#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velnor {

// The base-128 varints that prefix the protobuf parts of a device reply.
class Varint {
public:
	// The longest encoding of a 64-bit value.
	static constexpr size_t MaxBytes = 10;

	// Reads the varint at offset and moves offset past it. Empty, and offset
	// unchanged, when the bytes end inside the varint or it does not fit 64 bits.
	static std::optional<uint64_t> Read(std::span<const uint8_t> bytes, size_t& offset);

	// Reads a varint length and the bytes it announces, moving offset past both.
	// Empty when the announced bytes run past the end.
	static std::optional<std::span<const uint8_t>> ReadDelimited(std::span<const uint8_t> bytes, size_t& offset);
};

} // namespace velnor
