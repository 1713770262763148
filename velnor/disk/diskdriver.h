#pragma once

#include <cstdint>
#include <utility>

namespace velnor::Disk {

// Which memory of the device an operation addresses. Devices know only these
// two; any value other than SD is taken as flash.
enum class MemoryType : uint8_t {
	Flash = 0,
	SD = 1,
};

inline bool IsSD(MemoryType memType) {
	return memType == MemoryType::SD;
}

enum class Access : uint8_t {
	None = 0,
	ReadOnly = 1,
	ReadWrite = 2,
};

// Common part of every disk read and write driver. ReadDriver and WriteDriver
// derive from it virtually, so a class that is both has one offset.
class Driver {
public:
	virtual ~Driver() = default;

	// Minimum and maximum transfer in bytes; the maximum is the block every
	// request is cut into, and is never below 512.
	virtual std::pair<uint32_t, uint32_t> getBlockSizeBounds() const = 0;
	virtual Access getPossibleAccess() const = 0;

	// Added to every position this driver is asked for. The device sets it on
	// its read driver to the start of the log file when reads are to be
	// relative to it.
	uint64_t positionOffset = 0;
};

} // namespace velnor::Disk
