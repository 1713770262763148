// Feeds arbitrary texts to the readers of the sysfs attributes of USB serial
// ports and checks what they accept against the attributes' rules.
#include "fuzz/fuzzcheck.h"
#include "velnor/platform/posix/cdcacmsysfs.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using fuzz::Check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	using namespace velnor::CDCACMSysfs;
	// An exact-sized copy, so that any read past the text is caught.
	const std::string text(reinterpret_cast<const char*>(data), size);

	if (ReadProduct(text, 0x093C))
		Check(text.find("PRODUCT=") != std::string::npos);

	if (const auto handle = ReadHandle(text))
		Check(*handle >= HandleOffset && *handle <= std::numeric_limits<int32_t>::max() &&
		      text.find_first_of("0123456789") != std::string::npos);

	const std::string serial = ReadSerial(text);
	Check(serial.size() <= SerialLength && serial.find('\n') == std::string::npos);
	for (const char c : serial)
		Check(!std::islower(static_cast<unsigned char>(c)));

	if (const auto device = DeviceOfInterface(text))
		Check(device->size() < text.size() && text[device->size()] == ':');
	return 0;
}
