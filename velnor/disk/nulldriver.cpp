#include "velnor/disk/nulldriver.h"

namespace velnor::Disk {

std::optional<uint64_t> NullDriver::readLogicalDisk(Communication&, EventReporter report, uint64_t, uint8_t*, uint64_t,
                                                    std::chrono::milliseconds, MemoryType) {
	report(APIEvent::Type::DiskNotSupported, APIEvent::Severity::Error);
	return std::nullopt;
}

std::optional<uint64_t> NullDriver::writeLogicalDisk(Communication&, EventReporter report, ReadDriver&, uint64_t,
                                                     const uint8_t*, uint64_t, std::chrono::milliseconds, MemoryType) {
	report(APIEvent::Type::DiskNotSupported, APIEvent::Severity::Error);
	return std::nullopt;
}

} // namespace velnor::Disk
