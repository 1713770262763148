#pragma once

// The disk callbacks through which the FAT reader (fatreader.h) reaches the
// medium. They have C linkage and the names a FAT reader of this kind
// expects; the log-file lookup (fat.cpp) supplies them. There is one volume,
// so the drive number is ignored.

#include <cstdint>

namespace velnor::Disk::fatfs {

// disk_initialize and disk_status: a set bit means the drive is not usable.
inline constexpr uint8_t StatusNotInitialised = 0x01;

// What disk_read returns.
enum class DiskResult : uint8_t {
	Ok = 0,
	Error = 1,
	WriteProtected = 2,
	NotReady = 3,
	ParameterError = 4,
};

} // namespace velnor::Disk::fatfs

extern "C" {
uint8_t disk_initialize(uint8_t drive);
uint8_t disk_status(uint8_t drive);
// Reads `count` sectors of 512 bytes from `sector` on into `buffer`.
uint8_t disk_read(uint8_t drive, uint8_t* buffer, uint32_t sector, uint32_t count);
}
