/*
 * Decodes base-128 varints, least significant group first, and the length-prefixed parts built on
 * them, advancing the caller's offset only on success.
 */
#include "velnor/communication/message/varint.h"

namespace velnor {

std::optional<uint64_t> Varint::Read(std::span<const uint8_t> bytes, size_t& offset) {
	uint64_t value = 0;
	for (size_t i = 0; i < MaxBytes; i++) {
		if (offset + i >= bytes.size())
			return std::nullopt;
		const uint8_t byte = bytes[offset + i];
		const unsigned shift = 7 * static_cast<unsigned>(i);
		// The tenth byte carries bit 63 only; anything more would be shifted out.
		if (i == MaxBytes - 1 && (byte & 0x7F) > 1)
			return std::nullopt;
		// Bytes AC 02 give 0x2C + (2 << 7) = 300.
		value |= static_cast<uint64_t>(byte & 0x7F) << shift;
		if ((byte & 0x80) == 0) {
			offset += i + 1;
			return value;
		}
	}
	return std::nullopt;
}

std::optional<std::span<const uint8_t>> Varint::ReadDelimited(std::span<const uint8_t> bytes, size_t& offset) {
	size_t cursor = offset;
	const auto length = Read(bytes, cursor);
	// Comparing with the bytes left avoids a sum that a huge length could overflow.
	if (!length || *length > bytes.size() - cursor)
		return std::nullopt;
	// The result is a view into the caller's bytes, not a copy.
	const auto part = bytes.subspan(cursor, static_cast<size_t>(*length));
	offset = cursor + static_cast<size_t>(*length);
	return part;
}

} // namespace velnor
