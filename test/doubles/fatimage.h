#pragma once

// FatImage: SD-card images made the way a card would be, with Debian's
// dosfstools (mkfs.fat) and mtools (mmd, mcopy), for the tests of the FAT
// reader and of the device's log-file lookup. The card has an MBR whose one
// partition starts at sector 2048 and holds the FAT volume; files are copied
// in with mcopy. Where a file's data lies is asked of mtools (mshowfat for
// the first cluster, minfo for the volume's layout), so the reader under test
// is checked against an independent implementation.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velnor::sim {

struct FatFile {
	std::string path; // on the volume, "LOG_DATA.ZYL" or "LOGS/LOG_DATA.ZYL"
	std::vector<uint8_t> contents;
};

struct FatImageSpec {
	int fatBits = 16;                 // 12, 16 or 32
	uint64_t volumeBytes = 16 << 20;  // the partition
	int sectorsPerCluster = 0;        // 0: mkfs.fat's choice
	bool partitioned = true;          // false: the volume starts at sector 0
	std::vector<std::string> folders; // made in order, before the files
	std::vector<FatFile> files;
};

class FatImage {
public:
	static constexpr uint64_t PartitionStartSector = 2048;

	// Empty (after a failure noted on stderr) when a tool fails.
	static std::optional<FatImage> Make(const FatImageSpec& spec);
	~FatImage();
	FatImage(FatImage&& other) noexcept;
	FatImage(const FatImage&) = delete;
	FatImage& operator=(const FatImage&) = delete;
	FatImage& operator=(FatImage&&) = delete;

	// As on a card in use: one more file copied in, or one deleted, so that
	// a file written afterwards may fill the holes. False when mtools fails.
	bool add(const FatFile& file);
	bool remove(const std::string& path);

	// The whole card.
	std::vector<uint8_t> bytes() const;
	// Byte position on the card of the first cluster of a file, as mtools
	// reports it; empty for a file without a cluster.
	std::optional<uint64_t> filePosition(const std::string& path) const;
	// The clusters of a file or folder in chain order, as mtools reports them.
	std::vector<uint64_t> clusterChain(const std::string& path) const;
	// The number of data clusters of the volume (clusters 2 to count + 1).
	std::optional<uint64_t> dataClusters() const;
	// The runs of consecutive clusters that hold a file, as mtools reports
	// them: 1 for a contiguous file.
	std::optional<size_t> fragments(const std::string& path) const;

private:
	FatImage(std::string folder, uint64_t volumeStart) : folder(std::move(folder)), volumeStart(volumeStart) {}

	std::string imagePath() const { return folder + "/card.img"; }
	// The image as mtools names a volume inside it.
	std::string mtoolsImage() const;
	struct Layout {
		uint64_t dataStart = 0; // sector of cluster 2, within the volume
		uint64_t clusterSectors = 0;
		uint64_t totalSectors = 0;
	};
	// The volume's layout, as minfo reports its boot sector.
	std::optional<Layout> layout() const;

	std::string folder;
	uint64_t volumeStart;
};

} // namespace velnor::sim
