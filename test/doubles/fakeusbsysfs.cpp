/*
 * Lays out USB device entries as plain files under /sys/bus/usb/devices and builds the descriptor
 * bytes that go into them. A test checks Available, passes the result of UsbDescriptors to add,
 * and may take an entry away early with remove. The list of entry names ties the calls together:
 * add appends to it and the destructor deletes what it lists. A name removed early stays listed,
 * which does no harm because remove_all treats a missing path as nothing to do.
 */
#include "test/doubles/fakeusbsysfs.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace velnor::sim {

namespace {

namespace fs = std::filesystem;

const fs::path Devices = "/sys/bus/usb/devices";

void write(const fs::path& path, const std::string& text) {
	std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// Two-byte values go in low byte first, as USB orders them. `interfaces` is only the count written
// into the configuration; one interface descriptor follows whatever its value.
std::vector<uint8_t> UsbDescriptors(uint16_t vendor, uint16_t product, uint8_t interfaces,
                                    const std::vector<UsbEndpoint>& endpoints) {
	std::vector<uint8_t> bytes = {18,
	                              1,
	                              0x00,
	                              0x02,
	                              0xFF,
	                              0xFF,
	                              0xFF,
	                              64,
	                              uint8_t(vendor),
	                              uint8_t(vendor >> 8),
	                              uint8_t(product),
	                              uint8_t(product >> 8),
	                              0x00,
	                              0x01,
	                              1,
	                              2,
	                              3,
	                              1};
	// Covers the configuration, the interface and 7 bytes per endpoint, but not the 18 device
	// bytes: two endpoints give 32, stored as 0x20, 0x00.
	const size_t total = 9 + 9 + 7 * endpoints.size();
	const std::vector<uint8_t> configuration = {9,    2, uint8_t(total), uint8_t(total >> 8), interfaces, 1, 0,
	                                            0x80, 50};
	bytes.insert(bytes.end(), configuration.begin(), configuration.end());
	const std::vector<uint8_t> interface = {9, 4, 0, 0, uint8_t(endpoints.size()), 0xFF, 0xFF, 0xFF, 0};
	bytes.insert(bytes.end(), interface.begin(), interface.end());
	for (const auto& endpoint : endpoints) {
		const std::vector<uint8_t> descriptor = {
		    7, 5, endpoint.address, 0x02, uint8_t(endpoint.maxPacket), uint8_t(endpoint.maxPacket >> 8), 0};
		bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
	}
	return bytes;
}

bool FakeUsbSysfs::Available() {
	std::error_code error;
	fs::create_directories(Devices, error);
	const fs::path probe = Devices / ".probe";
	// Opening the stream creates the file, so a refused open shows up only as a missing probe
	// below.
	std::ofstream(probe) << "";
	const bool writable = fs::exists(probe, error);
	fs::remove(probe, error);
	return writable;
}

FakeUsbSysfs::FakeUsbSysfs() = default;

FakeUsbSysfs::~FakeUsbSysfs() {
	for (const auto& entry : entries) {
		std::error_code error;
		fs::remove_all(Devices / entry, error);
	}
}

void FakeUsbSysfs::add(const std::string& entry, const std::vector<uint8_t>& descriptors, const std::string& busnum,
                    const std::string& devnum, const std::optional<std::string>& serial) {
	const fs::path folder = Devices / entry;
	fs::create_directories(folder);
	write(folder / "descriptors", std::string(descriptors.begin(), descriptors.end()));
	write(folder / "busnum", busnum);
	write(folder / "devnum", devnum);
	if (serial)
		write(folder / "serial", *serial);
	entries.push_back(entry);
}

void FakeUsbSysfs::remove(const std::string& entry) {
	std::error_code error;
	fs::remove_all(Devices / entry, error);
}

} // namespace velnor::sim
