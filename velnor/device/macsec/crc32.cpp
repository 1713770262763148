#include "velnor/device/macsec/crc32.h"

#include <array>

namespace velnor {

namespace {

constexpr uint32_t ReflectedPolynomial = 0xEDB88320;

constexpr std::array<uint32_t, 256> MakeTable() {
	std::array<uint32_t, 256> table{};
	for (uint32_t index = 0; index < 256; ++index) {
		uint32_t value = index;
		for (int bit = 0; bit < 8; ++bit)
			value = (value & 1) ? (value >> 1) ^ ReflectedPolynomial : value >> 1;
		table[index] = value;
	}
	return table;
}

// Every table entry has a top byte of its own, so the top byte names the
// entry; running the CRC backwards needs that index.
constexpr std::array<uint8_t, 256> MakeIndexByTopByte(const std::array<uint32_t, 256>& table) {
	std::array<uint8_t, 256> index{};
	for (uint32_t entry = 0; entry < 256; ++entry)
		index[table[entry] >> 24] = static_cast<uint8_t>(entry);
	return index;
}

// Built by the compiler, so no caller on any thread ever writes them.
constexpr std::array<uint32_t, 256> Table = MakeTable();
constexpr std::array<uint8_t, 256> IndexByTopByte = MakeIndexByTopByte(Table);

} // namespace

uint32_t crc32(uint32_t initial, const uint8_t* data, uint32_t length) {
	uint32_t reg = ~initial;
	for (uint32_t i = 0; i < length; ++i)
		reg = Table[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
	return ~reg;
}

uint32_t revcrc32(uint32_t crc, const uint8_t* data, uint32_t length) {
	uint32_t reg = ~crc;
	for (uint32_t i = length; i > 0; --i) {
		const uint8_t entry = IndexByTopByte[reg >> 24];
		reg = ((reg ^ Table[entry]) << 8) | static_cast<uint8_t>(entry ^ data[i - 1]);
	}
	return ~reg;
}

} // namespace velnor
