#pragma once

// Readers of the texts that sysfs gives about a USB serial port. They take the
// texts as read, so each can be tested and fuzzed without a sysfs tree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velnor::CDCACMSysfs {

// The handle of ttyACM<N> is N plus this.
inline constexpr int32_t HandleOffset = 10;
// A serial number has at most this many characters.
inline constexpr size_t SerialLength = 6;

// The product id in a port's uevent text. The first line that holds
// "PRODUCT=" anywhere decides: it must begin with it and go on with
// "<vendor>/<product>" in hexadecimal (what follows a further "/" is not
// read), and the vendor's low 16 bits must be `vendorId`. Empty otherwise,
// and when no line holds it.
std::optional<uint16_t> ReadProduct(std::string_view uevent, uint16_t vendorId);

// The port handle of a tty name: the decimal number from its first digit
// (up to the next non-digit) plus HandleOffset. Empty for a name without a
// digit and for a number whose handle would not fit an int32.
std::optional<int32_t> ReadHandle(std::string_view ttyName);

// The USB device an interface belongs to: its name up to the first ":"
// ("1-1.2:1.0" is an interface of "1-1.2"). Empty without a ":".
std::optional<std::string_view> DeviceOfInterface(std::string_view interface);

// The serial number in a USB device's serial file: its first line in upper
// case, cut to SerialLength characters.
std::string ReadSerial(std::string_view serialFile);

} // namespace velnor::CDCACMSysfs
