#include "velnor/communication/message/serialnumber.h"

#include <array>
#include <charconv>

namespace velnor {

namespace {

constexpr char ToBase36Table[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

constexpr std::array<uint32_t, 7> ToBase36Powers = {1, 36, 1296, 46656, 1679616, 60466176, 2176782336};

// Digits and letters of either case; every other byte counts as 0, so a stray
// character changes the number instead of rejecting the text.
constexpr std::array<uint8_t, 256> FromBase36Table = [] {
	std::array<uint8_t, 256> table{};
	for (uint8_t i = 0; i < 10; i++)
		table['0' + i] = i;
	for (uint8_t i = 0; i < 26; i++) {
		table['A' + i] = 10 + i;
		table['a' + i] = 10 + i;
	}
	return table;
}();

constexpr size_t SerialLength = 6;
// Below this, numbers have a decimal text; "0A0000" is the first six-character
// text that does not start with two decimal digits.
constexpr uint32_t FirstBase36Serial = 10 * ToBase36Powers[4];
constexpr uint32_t LastBase36Serial = ToBase36Powers[6] - 1;

bool IsDigit(char c) {
	return c >= '0' && c <= '9';
}

} // namespace

bool SerialStringIsNumeric(const std::string& serial) {
	if (serial.empty())
		return false;
	if (serial.size() == 1)
		return IsDigit(serial[0]);
	return IsDigit(serial[0]) && IsDigit(serial[1]);
}

uint32_t SerialStringToNum(const std::string& serial) {
	if (SerialStringIsNumeric(serial)) {
		int32_t value = 0;
		// As std::stoi reads it: the leading digits count, whatever follows
		// them; a text past int32 is no serial number.
		if (std::from_chars(serial.data(), serial.data() + serial.size(), value).ec != std::errc())
			return 0;
		return static_cast<uint32_t>(value);
	}

	if (serial.size() != SerialLength)
		return 0;

	uint32_t value = 0;
	for (size_t i = 0; i < SerialLength; i++)
		value += FromBase36Table[static_cast<uint8_t>(serial[i])] * ToBase36Powers[SerialLength - 1 - i];
	return value;
}

std::string SerialNumToString(uint32_t serial) {
	if (serial == 0 || serial > LastBase36Serial)
		return "0";
	if (serial < FirstBase36Serial)
		return std::to_string(serial);

	std::string text;
	text.reserve(SerialLength);
	for (size_t i = SerialLength; i-- > 0;) {
		text += ToBase36Table[serial / ToBase36Powers[i]];
		serial %= ToBase36Powers[i];
	}
	return text;
}

} // namespace velnor
