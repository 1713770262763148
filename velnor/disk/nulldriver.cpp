/*
 * Answers each disk transfer with the same refusal: the four overrides ignore position, buffer and
 * time-out and hand their reporter to one helper, which raises the event and returns an empty
 * result.
 */
#include "velnor/disk/nulldriver.h"

namespace velnor::Disk {

namespace {

// Empty rather than 0, so that a caller can tell a refused transfer from one that moved no bytes.
// Each call raises its own event, so repeated attempts report repeatedly.
std::optional<uint64_t> NotSupported(const EventReporter& report) {
	report(APIEvent::Type::DiskNotSupported, APIEvent::Severity::Error);
	return std::nullopt;
}

} // namespace

std::optional<uint64_t> NullDriver::readLogicalDisk(Communication&, EventReporter report, uint64_t, uint8_t*, uint64_t,
                                                    std::chrono::milliseconds, MemoryType) {
	return NotSupported(report);
}

std::optional<uint64_t> NullDriver::readLogicalDiskAligned(Communication&, EventReporter report, uint64_t, uint8_t*,
                                                           uint64_t, std::chrono::milliseconds, MemoryType) {
	return NotSupported(report);
}

std::optional<uint64_t> NullDriver::writeLogicalDisk(Communication&, EventReporter report, ReadDriver&, uint64_t,
                                                     const uint8_t*, uint64_t, std::chrono::milliseconds, MemoryType) {
	return NotSupported(report);
}

std::optional<uint64_t> NullDriver::writeLogicalDiskAligned(Communication&, EventReporter report, uint64_t,
                                                            const uint8_t*, uint64_t, std::chrono::milliseconds,
                                                            MemoryType) {
	return NotSupported(report);
}

} // namespace velnor::Disk
