#include "velnor/device/device.h"
#include "velnor/disk/fat.h"

namespace velnor {

namespace {

using namespace std::chrono_literals;
using Severity = APIEvent::Severity;
using Type = APIEvent::Type;

constexpr auto LogicalDiskInfoTimeout = 50ms;
constexpr auto LogLookupTimeout = 2000ms;

// A driver given a log offset reads and writes inside the log file.
Disk::Access EffectiveAccess(const Disk::Driver& driver) {
	return driver.positionOffset != 0 ? Disk::Access::ReadWrite : driver.getPossibleAccess();
}

// The read driver addresses the raw card while the write driver addresses
// the log file: reads must be shifted to the log file first.
bool NeedsLogShift(const Disk::Driver& reader, const Disk::Driver& writer) {
	return EffectiveAccess(reader) == Disk::Access::ReadOnly && EffectiveAccess(writer) == Disk::Access::ReadWrite;
}

// What the device tells of its logical disk; null after reporting a closed
// device or a late answer.
std::shared_ptr<LogicalDiskInfoMessage> LogicalDiskInfo(bool open, const std::shared_ptr<Communication>& com,
                                                        const EventReporter& report) {
	if (!open) {
		report(Type::DeviceCurrentlyClosed, Severity::Error);
		return nullptr;
	}
	auto info = com->getLogicalDiskInfoSync(LogicalDiskInfoTimeout);
	if (!info)
		report(Type::Timeout, Severity::Error);
	return info;
}

// Whether a read or write of the disk can start, reporting why not.
bool CanAccessDisk(const void* buffer, std::chrono::milliseconds timeout, bool open, const EventReporter& report) {
	if (buffer == nullptr || timeout <= 0ms) {
		report(Type::RequiredParameterNull, Severity::Error);
		return false;
	}
	if (!open) {
		report(Type::DeviceCurrentlyClosed, Severity::Error);
		return false;
	}
	return true;
}

} // namespace

std::optional<uint64_t> Device::readLogicalDisk(uint64_t pos, uint8_t* into, uint64_t amount,
                                                std::chrono::milliseconds timeout, Disk::MemoryType memType) {
	if (!CanAccessDisk(into, timeout, isOpen(), report))
		return std::nullopt;
	std::lock_guard lock(diskMutex);
	if (NeedsLogShift(*diskReadDriver, *diskWriteDriver)) {
		// The lookup's reads go to the driver itself: this call already holds
		// the disk mutex. They spend the read's own time budget.
		const auto offset = Disk::FindZylInFAT(
		    [&](uint64_t position, uint8_t* buffer, uint64_t count) {
			    const auto start = std::chrono::steady_clock::now();
			    const auto read =
			        diskReadDriver->readLogicalDisk(*com, report, position, buffer, count, timeout, memType);
			    timeout -=
			        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
			    return read;
		    },
		    report);
		if (!offset)
			return std::nullopt;
		diskReadDriver->positionOffset = *offset;
	}
	return diskReadDriver->readLogicalDisk(*com, report, pos, into, amount, timeout, memType);
}

std::optional<uint64_t> Device::writeLogicalDisk(uint64_t pos, const uint8_t* from, uint64_t amount,
                                                 std::chrono::milliseconds timeout, Disk::MemoryType memType) {
	if (!CanAccessDisk(from, timeout, isOpen(), report))
		return std::nullopt;
	// The write reads partial blocks back through the read driver, whose cache
	// and offset the reads change.
	std::lock_guard lock(diskMutex);
	return diskWriteDriver->writeLogicalDisk(*com, report, *diskReadDriver, pos, from, amount, timeout, memType);
}

std::optional<uint64_t> Device::getZylOffsetInLogicalDisk() {
	if (!isOpen()) {
		report(Type::DeviceCurrentlyClosed, Severity::Error);
		return std::nullopt;
	}
	std::lock_guard lock(diskMutex);
	const Disk::Access access = EffectiveAccess(*diskReadDriver);
	if (access == Disk::Access::ReadWrite || access == Disk::Access::None)
		return 0;
	const auto offset = Disk::FindZylInFAT(
	    [this](uint64_t position, uint8_t* buffer, uint64_t count) {
		    return diskReadDriver->readLogicalDisk(*com, report, position, buffer, count, LogLookupTimeout,
		                                           Disk::MemoryType::SD);
	    },
	    report);
	if (!offset)
		return std::nullopt;
	if (NeedsLogShift(*diskReadDriver, *diskWriteDriver)) {
		diskReadDriver->positionOffset = *offset;
		return 0;
	}
	return offset;
}

std::optional<uint64_t> Device::getLogicalDiskSize() {
	const auto info = LogicalDiskInfo(isOpen(), com, report);
	if (!info)
		return std::nullopt;
	const uint64_t size = uint64_t(info->replyWord2) * info->replyWord10;
	uint64_t offset = 0;
	{
		std::lock_guard lock(diskMutex);
		offset = diskReadDriver->positionOffset;
	}
	// A log file said to start beyond the disk leaves nothing to read.
	return size > offset ? size - offset : 0;
}

std::optional<bool> Device::isLogicalDiskConnected() {
	const auto info = LogicalDiskInfo(isOpen(), com, report);
	if (!info)
		return std::nullopt;
	return info->connected;
}

void Device::setWriteBlocks(bool blocks) {
	com->driver->blockOnFullQueue = blocks;
}

} // namespace velnor
