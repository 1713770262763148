#include "velnor/communication/message/serialnumber.h"

#include <array>

namespace velnor {

namespace {

constexpr char toBase36Table[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::array<uint32_t, 7> toBase36Powers = {1, 36, 1296, 46656, 1679616, 60466176, 2176782336u};
constexpr uint32_t firstBase36Serial = 16796160;   // "0A0000"
constexpr uint32_t lastBase36Serial = 2176782335u; // "ZZZZZZ"

} // namespace

std::string SerialNumToString(uint32_t serial) {
	if (serial == 0 || serial > lastBase36Serial)
		return "0";
	if (serial < firstBase36Serial)
		return std::to_string(serial);
	std::string text;
	for (size_t digit = 6; digit-- > 0;) {
		text += toBase36Table[serial / toBase36Powers[digit]];
		serial %= toBase36Powers[digit];
	}
	return text;
}

} // namespace velnor
