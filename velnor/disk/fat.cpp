#include "velnor/disk/fat.h"

#include "velnor/disk/diskio.h"
#include "velnor/disk/fatreader.h"

#include <mutex>
#include <utility>

namespace velnor::Disk {

namespace {

constexpr const char* LogFilePath = "0:\\LOG_DATA.ZYL";

// The FAT reader has one process-wide volume and calls back into this file
// without a context: both belong to the one lookup that holds the mutex.
std::mutex fatDriverMutex;
CardReadFunction diskReadFn;

// Unregisters the lookup's file-system object however the lookup ends, so
// the reader keeps no pointer to it.
class MountedVolume {
public:
	explicit MountedVolume(fatfs::FileSystem& fs) : result(fatfs::f_mount(&fs, "", 0)) {}
	MountedVolume(const MountedVolume&) = delete;
	MountedVolume& operator=(const MountedVolume&) = delete;
	~MountedVolume() { fatfs::f_mount(nullptr, "", 0); }

	const fatfs::Result result;
};

} // namespace

std::optional<uint64_t> FindZylInFAT(CardReadFunction read, const EventReporter& report) {
	std::lock_guard lock(fatDriverMutex);
	diskReadFn = std::move(read);

	fatfs::FileSystem fs{};
	const MountedVolume mounted(fs);
	if (mounted.result != fatfs::Result::Ok)
		return std::nullopt;
	fatfs::File file{};
	if (fatfs::f_open(&file, LogFilePath, fatfs::OpenRead) != fatfs::Result::Ok)
		return std::nullopt;
	// An empty file owns no cluster; its entry's 0 would otherwise name a
	// position inside the FAT.
	if (file.firstCluster < 2 || file.firstCluster >= fs.clusterEntries)
		return std::nullopt;
	// Read on past its first run of clusters, a fragmented file would give
	// other files' bytes as its own.
	bool contiguous = false;
	if (fatfs::f_contiguous(&file, contiguous) != fatfs::Result::Ok)
		return std::nullopt;
	if (!contiguous) {
		report(APIEvent::Type::ZylLogFileNotContiguous, APIEvent::Severity::Error);
		return std::nullopt;
	}
	const uint32_t sector = (file.firstCluster - 2) * fs.sectorsPerCluster + fs.dataStart;
	return uint64_t(sector) * fatfs::SectorSize;
}

} // namespace velnor::Disk

uint8_t disk_initialize(uint8_t) {
	return 0;
}

uint8_t disk_status(uint8_t) {
	return 0;
}

uint8_t disk_read(uint8_t, uint8_t* buffer, uint32_t sector, uint32_t count) {
	using velnor::Disk::fatfs::DiskResult;
	using velnor::Disk::fatfs::SectorSize;
	if (!velnor::Disk::diskReadFn)
		return uint8_t(DiskResult::NotReady);
	const uint64_t amount = uint64_t(count) * SectorSize;
	const auto read = velnor::Disk::diskReadFn(uint64_t(sector) * SectorSize, buffer, amount);
	if (!read)
		return uint8_t(DiskResult::NotReady);
	return uint8_t(*read == amount ? DiskResult::Ok : DiskResult::Error);
}
