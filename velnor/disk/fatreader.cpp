/*
 * Resolves an 8.3 path on a FAT volume to the file's first cluster and size, and tells whether its
 * clusters lie in one run. f_mount registers a volume object; the first f_open after it runs
 * Mount, which derives the layout from the boot sector, then looks up one path segment after
 * another with FindEntry and FolderReader. f_contiguous follows an opened file's FAT links with
 * NextCluster. Sectors are read through LoadWindow into a one-sector window, so a span into it is
 * good only until the next load.
 */
#include "velnor/disk/fatreader.h"

#include "velnor/communication/message/littleendian.h"
#include "velnor/disk/diskio.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace velnor::Disk::fatfs {

namespace {

namespace le = littleendian;

constexpr uint32_t EntrySize = 32;
constexpr uint32_t EntriesPerSector = SectorSize / EntrySize;
// No folder is longer than this; the bound also ends a cluster chain that
// loops on a damaged volume.
constexpr uint32_t MaximumFolderEntries = 0x10000;
constexpr uint32_t FAT12MaximumClusters = 0xFF5;
constexpr uint32_t FAT16MaximumClusters = 0xFFF5;
constexpr uint32_t FAT32MaximumClusters = 0x0FFFFFF5;

// Boot sector fields.
constexpr size_t JumpOffset = 0;
constexpr size_t BytesPerSectorOffset = 11;
constexpr size_t SectorsPerClusterOffset = 13;
constexpr size_t ReservedSectorsOffset = 14;
constexpr size_t FatCountOffset = 16;
constexpr size_t RootEntriesOffset = 17;
constexpr size_t TotalSectors16Offset = 19;
constexpr size_t FatSectors16Offset = 22;
constexpr size_t TotalSectors32Offset = 32;
constexpr size_t FatSectors32Offset = 36;
constexpr size_t RootCluster32Offset = 44;
constexpr size_t SignatureOffset = 510;
constexpr uint16_t Signature = 0xAA55;

// MBR partition table.
constexpr size_t PartitionTableOffset = 446;
constexpr size_t PartitionEntrySize = 16;
constexpr size_t PartitionTypeOffset = 4;
constexpr size_t PartitionStartOffset = 8;
constexpr size_t PartitionCount = 4;

// Folder entries.
constexpr size_t NameLength = 11;
constexpr size_t AttributesOffset = 11;
constexpr size_t ClusterHighOffset = 20;
constexpr size_t ClusterLowOffset = 26;
constexpr size_t SizeOffset = 28;
constexpr uint8_t EndOfFolder = 0x00;
constexpr uint8_t Deleted = 0xE5;
constexpr uint8_t AttributeVolumeLabel = 0x08;
constexpr uint8_t AttributeFolder = 0x10;
constexpr uint8_t AttributeLongNameMask = 0x3F;
constexpr uint8_t AttributeLongName = 0x0F;

// The registered volume, not owned: the caller keeps it alive until it is unregistered. f_open
// reads through it, and f_contiguous refuses files of another one.
FileSystem* volume = nullptr;

Result ReadFailure(uint8_t result) {
	return DiskResult(result) == DiskResult::NotReady ? Result::NotReady : Result::DiskError;
}

Result LoadWindow(FileSystem& fs, uint32_t sector) {
	if (fs.windowValid && fs.windowSector == sector)
		return Result::Ok;
	// Cleared before the read because a failed one may leave the buffer partly overwritten, and
	// the old sector number must not vouch for it.
	fs.windowValid = false;
	const uint8_t result = disk_read(0, fs.window.data(), sector, 1);
	if (DiskResult(result) != DiskResult::Ok)
		return ReadFailure(result);
	fs.windowSector = sector;
	fs.windowValid = true;
	return Result::Ok;
}

// 8 & 7 is 0, while 6 & 5 is 4. Zero is ruled out first, which also keeps Mount from dividing by a
// zero cluster size.
bool IsPowerOfTwo(uint32_t value) {
	return value != 0 && (value & (value - 1)) == 0;
}

// A boot sector whose parameters a FAT volume of 512-byte sectors can have.
bool IsFatBootSector(std::span<const uint8_t, SectorSize> sector) {
	const uint8_t jump = sector[JumpOffset];
	return le::Read<uint16_t>(sector, SignatureOffset) == Signature && (jump == 0xEB || jump == 0xE9 || jump == 0xE8) &&
	       le::Read<uint16_t>(sector, BytesPerSectorOffset) == SectorSize &&
	       IsPowerOfTwo(sector[SectorsPerClusterOffset]) && le::Read<uint16_t>(sector, ReservedSectorsOffset) != 0 &&
	       (sector[FatCountOffset] == 1 || sector[FatCountOffset] == 2);
}

// The sector of the volume's boot sector: sector 0 itself, or the start of
// the first partition of the MBR there that holds one.
Result FindBootSector(FileSystem& fs, uint32_t& bootSector) {
	if (const Result result = LoadWindow(fs, 0); result != Result::Ok)
		return result;
	if (IsFatBootSector(fs.window)) {
		bootSector = 0;
		return Result::Ok;
	}
	if (le::Read<uint16_t>(fs.window, SignatureOffset) != Signature)
		return Result::NoFileSystem;
	// The starts are copied out first, because loading a candidate's boot sector replaces the MBR
	// in the window.
	std::array<uint32_t, PartitionCount> starts{};
	for (size_t i = 0; i < PartitionCount; i++) {
		const size_t entry = PartitionTableOffset + i * PartitionEntrySize;
		if (fs.window[entry + PartitionTypeOffset] != 0)
			starts[i] = le::Read<uint32_t>(fs.window, entry + PartitionStartOffset);
	}
	for (const uint32_t start : starts) {
		if (start == 0)
			continue;
		if (const Result result = LoadWindow(fs, start); result != Result::Ok)
			return result;
		if (IsFatBootSector(fs.window)) {
			bootSector = start;
			return Result::Ok;
		}
	}
	return Result::NoFileSystem;
}

// Checks the volume's parameters, then fills in the layout. Fields are set only after the last
// check has passed, so a failure leaves the type Unmounted and the next f_open tries again.
Result Mount(FileSystem& fs) {
	if (disk_initialize(0) & StatusNotInitialised)
		return Result::NotReady;
	uint32_t bootSector = 0;
	if (const Result result = FindBootSector(fs, bootSector); result != Result::Ok)
		return result;
	// FindBootSector leaves the boot sector in the window. This refers to it in place, so nothing
	// may be loaded before the last field is read.
	const auto& boot = fs.window;

	const uint32_t sectorsPerCluster = boot[SectorsPerClusterOffset];
	const uint32_t reserved = le::Read<uint16_t>(boot, ReservedSectorsOffset);
	const uint32_t fatCount = boot[FatCountOffset];
	const uint32_t rootEntries = le::Read<uint16_t>(boot, RootEntriesOffset);
	const uint16_t total16 = le::Read<uint16_t>(boot, TotalSectors16Offset);
	const uint64_t total = total16 != 0 ? total16 : le::Read<uint32_t>(boot, TotalSectors32Offset);
	const uint16_t fat16 = le::Read<uint16_t>(boot, FatSectors16Offset);
	const uint64_t fatSectors = fat16 != 0 ? fat16 : le::Read<uint32_t>(boot, FatSectors32Offset);
	if (fatSectors == 0 || rootEntries % EntriesPerSector != 0)
		return Result::NoFileSystem;

	// With 1 reserved sector, two FATs of 9 sectors and 224 root entries this is 1 + 18 + 14 = 33.
	// Of 2880 sectors that leaves 2847 one-sector clusters, hence FAT12. The 64-bit sums keep
	// large fields of a damaged volume from wrapping.
	const uint64_t systemSectors = reserved + fatSectors * fatCount + rootEntries / EntriesPerSector;
	// The first test keeps the subtraction below from wrapping; the second keeps the volume's
	// sector numbers within 32 bits, which FirstSectorOf relies on.
	if (total < systemSectors || bootSector + total > UINT32_MAX)
		return Result::NoFileSystem;
	const uint64_t clusters = (total - systemSectors) / sectorsPerCluster;
	if (clusters == 0 || clusters > FAT32MaximumClusters)
		return Result::NoFileSystem;
	const FatType type = clusters <= FAT12MaximumClusters   ? FatType::FAT12
	                     : clusters <= FAT16MaximumClusters ? FatType::FAT16
	                                                        : FatType::FAT32;
	// The first two FAT entries belong to no cluster, so 2847 clusters need 2849 entries. At a
	// byte and a half each, FAT12 needs 4274 bytes for them, and 9 sectors hold 4608. In a shorter
	// FAT, NextCluster could read past the end.
	const uint64_t entries = clusters + 2;
	const uint64_t fatBytesNeeded = type == FatType::FAT32   ? entries * 4
	                                : type == FatType::FAT16 ? entries * 2
	                                                         : (entries * 3 + 1) / 2;
	if (fatSectors * SectorSize < fatBytesNeeded)
		return Result::NoFileSystem;
	// FAT32 keeps its root folder in clusters; the others in a fixed area.
	if ((type == FatType::FAT32) != (rootEntries == 0))
		return Result::NoFileSystem;

	fs.sectorsPerCluster = static_cast<uint8_t>(sectorsPerCluster);
	fs.rootEntries = static_cast<uint16_t>(rootEntries);
	fs.clusterEntries = static_cast<uint32_t>(entries);
	fs.volumeStart = bootSector;
	fs.fatStart = bootSector + reserved;
	fs.dataStart = static_cast<uint32_t>(bootSector + systemSectors);
	fs.rootStart = type == FatType::FAT32 ? le::Read<uint32_t>(boot, RootCluster32Offset)
	                                      : static_cast<uint32_t>(fs.fatStart + fatSectors * fatCount);
	fs.type = type;
	return Result::Ok;
}

// Clusters count from 2: with dataStart 33 and 4 sectors per cluster, cluster 5 starts at 33 + 3 *
// 4 = 45. A smaller number would wrap, so check IsDataCluster first.
uint32_t FirstSectorOf(const FileSystem& fs, uint32_t cluster) {
	return fs.dataStart + (cluster - 2) * fs.sectorsPerCluster;
}

// The FAT entry of `cluster`, which must be a data cluster of the volume.
Result NextCluster(FileSystem& fs, uint32_t cluster, uint32_t& next) {
	switch (fs.type) {
		case FatType::FAT12: {
			// Cluster 341 sits at byte 341 + 170 = 511, the last of its sector, so its second byte
			// opens the next sector.
			const uint32_t byte = cluster + cluster / 2;
			if (const Result result = LoadWindow(fs, fs.fatStart + byte / SectorSize); result != Result::Ok)
				return result;
			// Copied before the second load, which may replace the window.
			const uint32_t low = fs.window[byte % SectorSize];
			// The entry may straddle two sectors.
			if (const Result result = LoadWindow(fs, fs.fatStart + (byte + 1) / SectorSize); result != Result::Ok)
				return result;
			const uint32_t pair = low | uint32_t(fs.window[(byte + 1) % SectorSize]) << 8;
			// Two entries share three bytes: an odd cluster has the upper 12 bits of the pair, an
			// even one the lower 12.
			next = (cluster & 1) ? pair >> 4 : pair & 0xFFF;
			return Result::Ok;
		}
		case FatType::FAT16: {
			const uint32_t byte = cluster * 2;
			if (const Result result = LoadWindow(fs, fs.fatStart + byte / SectorSize); result != Result::Ok)
				return result;
			next = le::Read<uint16_t>(fs.window, byte % SectorSize);
			return Result::Ok;
		}
		case FatType::FAT32: {
			const uint32_t byte = cluster * 4;
			if (const Result result = LoadWindow(fs, fs.fatStart + byte / SectorSize); result != Result::Ok)
				return result;
			// A FAT32 entry uses 28 bits; the top four are reserved and must not count towards the
			// cluster number.
			next = le::Read<uint32_t>(fs.window, byte % SectorSize) & 0x0FFFFFFF;
			return Result::Ok;
		}
		case FatType::Unmounted:
			break;
	}
	return Result::InternalError;
}

bool IsDataCluster(const FileSystem& fs, uint32_t cluster) {
	return cluster >= 2 && cluster < fs.clusterEntries;
}

// Walks one folder's entries: the fixed root area of FAT12/16 (firstCluster
// 0), or a cluster chain.
class FolderReader {
public:
	FolderReader(FileSystem& fs, uint32_t firstCluster) : fs(fs), cluster(firstCluster) {
		if (cluster == 0 && fs.type == FatType::FAT32)
			cluster = fs.rootStart;
	}

	// Loads the next entry into `entry`; false at the end of the folder, with
	// `result` telling why.
	bool next(std::span<const uint8_t>& entry, Result& result) {
		result = Result::Ok;
		if (index >= MaximumFolderEntries)
			return false;
		uint32_t sector = 0;
		if (cluster == 0) {
			if (index >= fs.rootEntries)
				return false;
			sector = fs.rootStart + index / EntriesPerSector;
		} else {
			// With 8 sectors per cluster a cluster holds 128 entries, so the chain is followed
			// before entry 128, 256 and so on. Entry 0 is left out, as it lies in the starting
			// cluster.
			const uint32_t perCluster = EntriesPerSector * fs.sectorsPerCluster;
			if (index != 0 && index % perCluster == 0) {
				uint32_t following = 0;
				if ((result = NextCluster(fs, cluster, following)) != Result::Ok)
					return false;
				if (following >= fs.clusterEntries)
					return false; // the end-of-chain mark
				// Neither 0 nor 1 names a data cluster, so the chain is broken here rather than
				// ended.
				if (following < 2) {
					result = Result::InternalError;
					return false;
				}
				cluster = following;
			}
			if (!IsDataCluster(fs, cluster)) {
				result = Result::InternalError;
				return false;
			}
			sector = FirstSectorOf(fs, cluster) + (index % perCluster) / EntriesPerSector;
		}
		if ((result = LoadWindow(fs, sector)) != Result::Ok)
			return false;
		// The span points into the window, so callers must copy what they keep. Entry 37 is the
		// sixth of its sector, at byte 5 * 32 = 160.
		entry = std::span<const uint8_t>(fs.window).subspan((index % EntriesPerSector) * EntrySize, EntrySize);
		index++;
		return true;
	}

private:
	FileSystem& fs;
	uint32_t cluster;
	uint32_t index = 0;
};

// The 11-byte short name of one path segment ("LOG_DATA.ZYL" ->
// "LOG_DATAZYL"), upper case; empty when the segment is no valid 8.3 name.
std::optional<std::array<uint8_t, NameLength>> ShortName(std::string_view segment) {
	static constexpr std::string_view Forbidden = "\"*+,:;<=>?[]|";
	std::array<uint8_t, NameLength> name;
	name.fill(' ');
	const size_t dot = segment.find('.');
	const std::string_view base = segment.substr(0, dot);
	const std::string_view extension = dot == std::string_view::npos ? std::string_view() : segment.substr(dot + 1);
	// These limits keep `copy` inside the 11 bytes: up to 8 for the base, up to 3 from position 8.
	// A leading dot leaves the base empty and is refused too.
	if (base.empty() || base.size() > 8 || extension.size() > 3 || extension.find('.') != std::string_view::npos)
		return std::nullopt;
	auto copy = [&](std::string_view part, size_t at) {
		for (const char c : part) {
			const auto byte = static_cast<uint8_t>(c);
			if (byte < 0x20 || Forbidden.find(c) != std::string_view::npos)
				return false;
			name[at++] = (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : byte;
		}
		return true;
	};
	if (!copy(base, 0) || !copy(extension, 8))
		return std::nullopt;
	return name;
}

uint32_t FirstClusterOf(const FileSystem& fs, std::span<const uint8_t> entry) {
	// FAT12/16 cluster numbers fit in the low half, so whatever the high field holds there is
	// ignored.
	const uint32_t high = fs.type == FatType::FAT32 ? le::Read<uint16_t>(entry, ClusterHighOffset) : 0;
	return high << 16 | le::Read<uint16_t>(entry, ClusterLowOffset);
}

// Looks `name` up in the folder that starts at `firstCluster`.
Result FindEntry(FileSystem& fs, uint32_t firstCluster, const std::array<uint8_t, NameLength>& name,
                 std::array<uint8_t, EntrySize>& found) {
	FolderReader folder(fs, firstCluster);
	std::span<const uint8_t> entry;
	Result result = Result::Ok;
	while (folder.next(entry, result)) {
		// A zero first byte ends the folder early; the slots after it are not in use.
		if (entry[0] == EndOfFolder)
			return Result::NoFile;
		const uint8_t attributes = entry[AttributesOffset];
		// Long-name entries hold pieces of another name in the bytes compared below, and a volume
		// label is not a file.
		if (entry[0] == Deleted || (attributes & AttributeLongNameMask) == AttributeLongName ||
		    (attributes & AttributeVolumeLabel))
			continue;
		if (std::equal(name.begin(), name.end(), entry.begin())) {
			std::copy(entry.begin(), entry.end(), found.begin());
			return Result::Ok;
		}
	}
	// A folder that simply ran out has no such file; a read error or broken chain keeps its own
	// code.
	return result == Result::Ok ? Result::NoFile : result;
}

bool IsSeparator(char c) {
	return c == '/' || c == '\\';
}

} // namespace

Result f_mount(FileSystem* fs, const char* path, uint8_t option) {
	if (path == nullptr || (std::strcmp(path, "") != 0 && std::strcmp(path, "0:") != 0))
		return Result::InvalidDrive;
	if (option != 0)
		return Result::InvalidParameter;
	if (fs)
		fs->type = FatType::Unmounted;
	volume = fs;
	return Result::Ok;
}

Result f_open(File* file, const char* path, uint8_t mode) {
	if (file == nullptr || path == nullptr || mode != OpenRead)
		return Result::InvalidParameter;
	std::string_view rest(path);
	if (rest.size() >= 2 && rest[1] == ':') {
		if (rest[0] != '0')
			return Result::InvalidDrive;
		rest.remove_prefix(2);
	}
	if (volume == nullptr)
		return Result::NotEnabled;
	FileSystem& fs = *volume;
	if (fs.type == FatType::Unmounted) {
		if (const Result result = Mount(fs); result != Result::Ok)
			return result;
	}

	uint32_t folder = 0;
	while (!rest.empty() && IsSeparator(rest.front()))
		rest.remove_prefix(1);
	if (rest.empty())
		return Result::InvalidName;
	while (true) {
		const auto end = std::find_if(rest.begin(), rest.end(), IsSeparator);
		const std::string_view segment(rest.begin(), end);
		rest.remove_prefix(segment.size());
		// Runs of separators count as one, and trailing ones are dropped before `last` is set, so
		// a path ending in a separator still ends with its name.
		while (!rest.empty() && IsSeparator(rest.front()))
			rest.remove_prefix(1);
		const bool last = rest.empty();

		const auto name = ShortName(segment);
		if (!name)
			return Result::InvalidName;
		std::array<uint8_t, EntrySize> entry{};
		// A name missing before the last segment is a missing folder, hence NoPath; other failures
		// are passed on unchanged.
		if (const Result result = FindEntry(fs, folder, *name, entry); result != Result::Ok)
			return result == Result::NoFile && !last ? Result::NoPath : result;
		const bool isFolder = entry[AttributesOffset] & AttributeFolder;
		if (last) {
			if (isFolder)
				return Result::NoFile;
			file->fs = &fs;
			file->firstCluster = FirstClusterOf(fs, entry);
			file->size = le::Read<uint32_t>(entry, SizeOffset);
			file->attributes = entry[AttributesOffset];
			return Result::Ok;
		}
		if (!isFolder)
			return Result::NoPath;
		folder = FirstClusterOf(fs, entry);
	}
}

Result f_contiguous(const File* file, bool& contiguous) {
	if (file == nullptr || file->fs == nullptr || file->fs != volume)
		return Result::InvalidParameter;
	FileSystem& fs = *file->fs;
	const uint64_t clusterBytes = uint64_t(fs.sectorsPerCluster) * SectorSize;
	// Rounded up: with 4096-byte clusters 10000 bytes need 3, so two links are checked. The 64-bit
	// sum keeps a size near 4 GiB from wrapping. An empty or one-cluster file has no link to check
	// and counts as contiguous.
	const uint64_t clusters = (uint64_t(file->size) + clusterBytes - 1) / clusterBytes;
	contiguous = true;
	uint32_t cluster = file->firstCluster;
	for (uint64_t walked = 1; walked < clusters; walked++) {
		if (!IsDataCluster(fs, cluster))
			return Result::InternalError;
		uint32_t next = 0;
		if (const Result result = NextCluster(fs, cluster, next); result != Result::Ok)
			return result;
		// Another cluster, or the chain ending before the size is covered.
		if (next != cluster + 1 || !IsDataCluster(fs, next)) {
			contiguous = false;
			return Result::Ok;
		}
		cluster = next;
	}
	return Result::Ok;
}

} // namespace velnor::Disk::fatfs
