/*
 * Parses the names and attribute texts that the port finder gets from sysfs, without touching
 * files itself. ReadProduct, ReadHandle and DeviceOfInterface answer nullopt for text that does
 * not fit, while ReadSerial turns an empty text into an empty serial. The handle made here is the
 * tty's number plus HandleOffset, which CDCACM::HandleToTTY subtracts again to get the path.
 */
#include "velnor/platform/posix/cdcacmsysfs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace velnor::CDCACMSysfs {

namespace {

constexpr std::string_view ProductKey = "PRODUCT=";

// The whole text as a hexadecimal number: no sign, prefix or blanks.
std::optional<unsigned long> ReadHex(std::string_view text) {
	unsigned long value = 0;
	const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
	// from_chars stops quietly at the first character that is no hex digit, so "12g" is refused
	// only because the end must be reached.
	if (text.empty() || error != std::errc() || end != text.data() + text.size())
		return std::nullopt;
	return value;
}

std::string_view FirstLine(std::string_view text) {
	// Without a newline find gives npos, and substr then takes the whole text.
	return text.substr(0, text.find('\n'));
}

} // namespace

std::optional<uint16_t> ReadProduct(std::string_view uevent, uint16_t vendorId) {
	while (!uevent.empty()) {
		const std::string_view line = FirstLine(uevent);
		// The extra 1 skips the newline. A last line without one would overrun the view, hence the
		// min.
		uevent.remove_prefix(std::min(uevent.size(), line.size() + 1));
		if (line.find(ProductKey) == std::string_view::npos)
			continue;

		// The first line containing the key decides; if the key is not at its start, later lines
		// are not tried.
		if (!line.starts_with(ProductKey))
			return std::nullopt;
		// "PRODUCT=12ab/34/100" leaves "12ab/34/100": vendor 0x12ab, product 0x34, and the rest is
		// ignored.
		const std::string_view ids = line.substr(ProductKey.size());
		const size_t vendorEnd = ids.find('/');
		if (vendorEnd == std::string_view::npos)
			return std::nullopt;
		const std::string_view afterVendor = ids.substr(vendorEnd + 1);
		const auto vendor = ReadHex(ids.substr(0, vendorEnd));
		const auto product = ReadHex(afterVendor.substr(0, afterVendor.find('/')));
		if (!vendor || !product || static_cast<uint16_t>(*vendor) != vendorId)
			return std::nullopt;
		return static_cast<uint16_t>(*product);
	}
	return std::nullopt;
}

std::optional<int32_t> ReadHandle(std::string_view ttyName) {
	const size_t firstDigit = ttyName.find_first_of("0123456789");
	if (firstDigit == std::string_view::npos)
		return std::nullopt;
	const std::string_view digits = ttyName.substr(firstDigit);
	unsigned long number = 0;
	const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 10);
	// The handle must fit the int32 of the device record.
	if (error != std::errc() || number > static_cast<unsigned long>(std::numeric_limits<int32_t>::max() - HandleOffset))
		return std::nullopt;
	// Cannot overflow, as the limit above is already lowered by HandleOffset. "ttyACM3" gives 13.
	return static_cast<int32_t>(number) + HandleOffset;
}

std::optional<std::string_view> DeviceOfInterface(std::string_view interface) {
	const size_t colon = interface.find(':');
	if (colon == std::string_view::npos)
		return std::nullopt;
	// "1-1.2:1.0" gives "1-1.2". The view points into the caller's text and must not outlive it.
	return interface.substr(0, colon);
}

std::string ReadSerial(std::string_view serialFile) {
	std::string serial(FirstLine(serialFile));
	// toupper is undefined for negative values other than EOF, hence the unsigned char.
	std::transform(serial.begin(), serial.end(), serial.begin(),
	               [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
	// The min lets resize only cut, so a short serial is not padded with zero bytes.
	serial.resize(std::min(serial.size(), SerialLength));
	return serial;
}

} // namespace velnor::CDCACMSysfs
