#pragma once

// A read-only FAT12/FAT16/FAT32 reader for one volume ("0:") of 512-byte
// sectors, reached through the disk callbacks of diskio.h. It finds the volume
// on a bare boot sector or in the first FAT partition of an MBR, and opens
// files by their 8.3 names in the root folder or in sub-folders; long-name
// entries are stepped over. It reads nothing but the boot sector, the FAT and
// the directories: an opened file gives its first cluster and its size.
//
// f_mount only registers the file-system object; the volume is read on the
// first f_open after it. Not thread-safe: one caller at a time.

#include <array>
#include <cstdint>

namespace velnor::Disk::fatfs {

inline constexpr uint32_t SectorSize = 512;
// The only open mode: reading.
inline constexpr uint8_t OpenRead = 0x01;

enum class Result : uint8_t {
	Ok = 0,
	DiskError = 1,
	InternalError = 2,
	NotReady = 3,
	NoFile = 4,
	NoPath = 5,
	InvalidName = 6,
	InvalidDrive = 11,
	NotEnabled = 12,
	NoFileSystem = 13,
	InvalidParameter = 19,
};

enum class FatType : uint8_t {
	Unmounted = 0,
	FAT12 = 1,
	FAT16 = 2,
	FAT32 = 3,
};

// One mounted volume; zero-filled before f_mount.
struct FileSystem {
	FatType type = FatType::Unmounted;
	uint8_t sectorsPerCluster = 0;
	uint16_t rootEntries = 0; // FAT12/16: entries of the fixed root folder
	uint32_t clusterEntries = 0; // clusters + 2: the FAT entries in use
	uint32_t volumeStart = 0; // sector of the boot sector
	uint32_t fatStart = 0;    // sector of the first FAT
	// FAT12/16: sector of the root folder; FAT32: its first cluster.
	uint32_t rootStart = 0;
	uint32_t dataStart = 0; // sector of cluster 2

	std::array<uint8_t, SectorSize> window{};
	uint32_t windowSector = 0;
	bool windowValid = false;
};

// One opened file.
struct File {
	FileSystem* fs = nullptr;
	uint32_t firstCluster = 0; // 0 for an empty file
	uint32_t size = 0;
	uint8_t attributes = 0;
};

// Registers `fs` as volume 0 (null unregisters it). `path` names the drive
// ("" or "0:"); only the lazy mount (option 0) is offered.
Result f_mount(FileSystem* fs, const char* path, uint8_t option);
// Opens `path` ("0:\FOLDER\NAME.EXT", with '\' or '/') for reading.
Result f_open(File* file, const char* path, uint8_t mode);
// Whether the clusters that an opened file's size needs follow each other on
// the volume, so that its data is one run of sectors from its first cluster.
// Reads the file's cluster chain from the FAT.
Result f_contiguous(const File* file, bool& contiguous);

} // namespace velnor::Disk::fatfs
