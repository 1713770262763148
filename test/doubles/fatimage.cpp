/*
 * Builds a FAT card image in a temporary folder by running mkfs.fat and mtools through the shell,
 * and answers questions about it by parsing the text those tools print. Make sizes the file,
 * formats it, writes the partition table, then creates folders before files, since a file may go
 * into one of them. Each query runs its tool again, so it sees what add and remove have changed
 * since. The folder belongs to one FatImage at a time, and its destructor deletes it.
 */
#include "test/doubles/fatimage.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sys/wait.h>

namespace velnor::sim {

namespace {

constexpr uint64_t SectorBytes = 512;

// The command's standard output; empty when it fails.
std::optional<std::string> Run(const std::string& command) {
	// popen carries only standard output, so stderr is joined to it; otherwise the failure message
	// below would lack the tool's own words.
	FILE* pipe = popen((command + " 2>&1").c_str(), "r");
	if (pipe == nullptr)
		return std::nullopt;
	std::string output;
	std::array<char, 4096> chunk;
	size_t got = 0;
	while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
		output.append(chunk.data(), got);
	const int status = pclose(pipe);
	// The -1 test comes first because the macros only make sense on a real wait status. A tool
	// that is not installed ends here too, as the shell then exits with 127.
	if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		std::cerr << "fatimage: '" << command << "' failed:\n" << output;
		return std::nullopt;
	}
	return output;
}

// Keeps spaces and dollar signs from the shell. The text must not contain a single quote, which
// would end the quoting.
std::string Quoted(const std::string& text) {
	return "'" + text + "'";
}

// An ordinary user's PATH often lacks the sbin folders, so they are tried before leaving the
// lookup to the shell.
std::string MkfsFat() {
	for (const char* candidate : {"/usr/sbin/mkfs.fat", "/sbin/mkfs.fat"})
		if (std::filesystem::exists(candidate))
			return candidate;
	return "mkfs.fat";
}

uint8_t PartitionType(int fatBits) {
	switch (fatBits) {
		case 12:
			return 0x01;
		case 32:
			return 0x0C;
		default:
			return 0x06;
	}
}

// One primary partition from `start` for `sectors`, of the FAT's type.
void WriteMBR(const std::string& path, uint32_t start, uint32_t sectors, int fatBits) {
	// Zero-filled, so the other three entries stay empty and the cylinder/head/sector fields stay
	// unset; the partition is described by its start sector and length alone.
	std::array<uint8_t, SectorBytes> mbr{};
	uint8_t* entry = mbr.data() + 446;
	entry[4] = PartitionType(fatBits);
	// Both numbers are stored low byte first: start 2048 (0x800) becomes 00 08 00 00.
	for (int i = 0; i < 4; i++) {
		entry[8 + i] = uint8_t(start >> (8 * i));
		entry[12 + i] = uint8_t(sectors >> (8 * i));
	}
	mbr[510] = 0x55;
	mbr[511] = 0xAA;
	// Opening for both reading and writing keeps the existing contents; output mode alone would
	// truncate the formatted image.
	std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
	file.write(reinterpret_cast<const char*>(mbr.data()), mbr.size());
}

// The pattern needs a first group that matches digits only, since that group is what gets
// converted.
std::optional<uint64_t> Field(const std::string& text, const std::string& pattern) {
	std::smatch match;
	if (!std::regex_search(text, match, std::regex(pattern)))
		return std::nullopt;
	return std::stoull(match[1]);
}

} // namespace

std::optional<FatImage> FatImage::Make(const FatImageSpec& spec) {
	// mkdtemp replaces the XXXXXX in place, so the string then holds the real folder name.
	std::string pattern = (std::filesystem::temp_directory_path() / "fatimage.XXXXXX").string();
	if (mkdtemp(pattern.data()) == nullptr)
		return std::nullopt;
	// From here the image owns the folder, so every early return below also deletes it.
	FatImage image(pattern, spec.partitioned ? PartitionStartSector * SectorBytes : 0);

	std::ofstream(image.imagePath(), std::ios::binary).close();
	// Growing the empty file fills it with zeros. The default 16 MiB volume behind sector 2048
	// gives 1048576 + 16777216 = 17825792 bytes.
	std::filesystem::resize_file(image.imagePath(), image.volumeStart + spec.volumeBytes);
	std::string format = MkfsFat() + " -F " + std::to_string(spec.fatBits);
	if (spec.sectorsPerCluster != 0)
		format += " -s " + std::to_string(spec.sectorsPerCluster);
	if (spec.partitioned)
		format += " --offset " + std::to_string(PartitionStartSector);
	// mkfs.fat counts the size in 1024-byte blocks, 16384 for 16 MiB, while --offset above is in
	// sectors.
	format += " " + Quoted(image.imagePath()) + " " + std::to_string(spec.volumeBytes / 1024);
	if (!Run(format))
		return std::nullopt;
	if (spec.partitioned)
		WriteMBR(image.imagePath(), PartitionStartSector, uint32_t(spec.volumeBytes / SectorBytes), spec.fatBits);

	for (const auto& folder : spec.folders)
		if (!Run("mmd -i " + Quoted(image.mtoolsImage()) + " " + Quoted("::" + folder)))
			return std::nullopt;
	for (const auto& file : spec.files)
		if (!image.add(file))
			return std::nullopt;
	return image;
}

// The one scratch file is truncated and reused for each copy; it lies beside the image, so it goes
// with the folder.
bool FatImage::add(const FatFile& file) {
	const std::string source = folder + "/source";
	std::ofstream(source, std::ios::binary | std::ios::trunc)
	    .write(reinterpret_cast<const char*>(file.contents.data()), std::streamsize(file.contents.size()));
	return Run("mcopy -i " + Quoted(mtoolsImage()) + " " + Quoted(source) + " " + Quoted("::" + file.path)).has_value();
}

bool FatImage::remove(const std::string& path) {
	return Run("mdel -i " + Quoted(mtoolsImage()) + " " + Quoted("::" + path)).has_value();
}

// A moved-from string may keep its text, so it is cleared explicitly; otherwise the old object's
// destructor would delete the folder under its new owner.
FatImage::FatImage(FatImage&& other) noexcept : folder(std::move(other.folder)), volumeStart(other.volumeStart) {
	other.folder.clear();
}

FatImage::~FatImage() {
	if (!folder.empty()) {
		std::error_code ignored;
		std::filesystem::remove_all(folder, ignored);
	}
}

// mtools takes a byte offset after "@@", so a partitioned card is named card.img@@1048576.
std::string FatImage::mtoolsImage() const {
	return volumeStart == 0 ? imagePath() : imagePath() + "@@" + std::to_string(volumeStart);
}

std::vector<uint8_t> FatImage::bytes() const {
	std::ifstream file(imagePath(), std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::optional<FatImage::Layout> FatImage::layout() const {
	const auto info = Run("minfo -i " + Quoted(mtoolsImage()));
	if (!info)
		return std::nullopt;
	const auto clusterSectors = Field(*info, R"(cluster size: (\d+) sectors)");
	const auto reserved = Field(*info, R"(reserved \(boot\) sectors: (\d+))");
	const auto fats = Field(*info, R"(fats: (\d+))");
	const auto rootSlots = Field(*info, R"(max available root directory slots: (\d+))");
	auto fatSectors = Field(*info, R"(sectors per fat: (\d+))");
	// FAT32 leaves the 16-bit FAT length at zero and keeps the real one in a wider field, which
	// minfo prints as "Big fatlen".
	if (fatSectors == 0u)
		fatSectors = Field(*info, R"(Big fatlen=(\d+))");
	// The small size is zero when the sector count does not fit in 16 bits, as with 64 MiB (131072
	// sectors).
	auto totalSectors = Field(*info, R"(small size: (\d+) sectors)");
	if (!totalSectors || *totalSectors == 0)
		totalSectors = Field(*info, R"(big size: (\d+) sectors)");
	if (!clusterSectors || !reserved || !fats || !rootSlots || !fatSectors || !totalSectors)
		return std::nullopt;
	// The data follows the reserved sectors, the FATs and the root directory at 32 bytes a slot: 4
	// + 2 * 32 + 512 * 32 / 512 = 100. With no fixed root slots, as on FAT32, the last term is
	// zero.
	return Layout{*reserved + *fats * *fatSectors + *rootSlots * 32 / SectorBytes, *clusterSectors, *totalSectors};
}

std::optional<uint64_t> FatImage::filePosition(const std::string& path) const {
	const auto chain = clusterChain(path);
	const auto volume = layout();
	if (chain.empty() || !volume)
		return std::nullopt;
	// Cluster numbers start at 2. With data at sector 100 and 4 sectors per cluster, cluster 5 is
	// at sector 112 of the volume, byte 57344, plus volumeStart.
	return volumeStart + (volume->dataStart + (chain.front() - 2) * volume->clusterSectors) * SectorBytes;
}

// An empty chain means either that mshowfat failed or that it listed no cluster; callers cannot
// tell which.
std::vector<uint64_t> FatImage::clusterChain(const std::string& path) const {
	const auto shown = Run("mshowfat -i " + Quoted(mtoolsImage()) + " " + Quoted("::" + path));
	std::vector<uint64_t> chain;
	if (!shown)
		return chain;
	// "<2> <19> <36-40>": single clusters and runs.
	static const std::regex ClusterRun(R"(<(\d+)(?:-(\d+))?>)");
	// The sample above yields 2, 19, 36, 37, 38, 39, 40.
	for (auto it = std::sregex_iterator(shown->begin(), shown->end(), ClusterRun); it != std::sregex_iterator(); ++it) {
		const uint64_t first = std::stoull((*it)[1]);
		const uint64_t last = (*it)[2].matched ? std::stoull((*it)[2]) : first;
		for (uint64_t cluster = first; cluster <= last; cluster++)
			chain.push_back(cluster);
	}
	return chain;
}

// The comparison keeps the unsigned subtraction from wrapping, and the division drops trailing
// sectors too few to fill a cluster.
std::optional<uint64_t> FatImage::dataClusters() const {
	const auto volume = layout();
	if (!volume || volume->totalSectors < volume->dataStart)
		return std::nullopt;
	return (volume->totalSectors - volume->dataStart) / volume->clusterSectors;
}

std::optional<size_t> FatImage::fragments(const std::string& path) const {
	const auto chain = clusterChain(path);
	if (chain.empty())
		return std::nullopt;
	// A chain that is not empty has one run, and each step that is not +1 adds another: 5 6 9 10
	// 12 gives 3.
	size_t runs = 1;
	for (size_t i = 1; i < chain.size(); i++)
		runs += chain[i] != chain[i - 1] + 1;
	return runs;
}

} // namespace velnor::sim
