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
	FILE* pipe = popen((command + " 2>&1").c_str(), "r");
	if (pipe == nullptr)
		return std::nullopt;
	std::string output;
	std::array<char, 4096> chunk;
	size_t got = 0;
	while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
		output.append(chunk.data(), got);
	const int status = pclose(pipe);
	if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		std::cerr << "fatimage: '" << command << "' failed:\n" << output;
		return std::nullopt;
	}
	return output;
}

std::string Quoted(const std::string& text) {
	return "'" + text + "'";
}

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
	std::array<uint8_t, SectorBytes> mbr{};
	uint8_t* entry = mbr.data() + 446;
	entry[4] = PartitionType(fatBits);
	for (int i = 0; i < 4; i++) {
		entry[8 + i] = uint8_t(start >> (8 * i));
		entry[12 + i] = uint8_t(sectors >> (8 * i));
	}
	mbr[510] = 0x55;
	mbr[511] = 0xAA;
	std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
	file.write(reinterpret_cast<const char*>(mbr.data()), mbr.size());
}

std::optional<uint64_t> Field(const std::string& text, const std::string& pattern) {
	std::smatch match;
	if (!std::regex_search(text, match, std::regex(pattern)))
		return std::nullopt;
	return std::stoull(match[1]);
}

} // namespace

std::optional<FatImage> FatImage::Make(const FatImageSpec& spec) {
	std::string pattern = (std::filesystem::temp_directory_path() / "fatimage.XXXXXX").string();
	if (mkdtemp(pattern.data()) == nullptr)
		return std::nullopt;
	FatImage image(pattern, spec.partitioned ? PartitionStartSector * SectorBytes : 0);

	std::ofstream(image.imagePath(), std::ios::binary).close();
	std::filesystem::resize_file(image.imagePath(), image.volumeStart + spec.volumeBytes);
	std::string format = MkfsFat() + " -F " + std::to_string(spec.fatBits);
	if (spec.sectorsPerCluster != 0)
		format += " -s " + std::to_string(spec.sectorsPerCluster);
	if (spec.partitioned)
		format += " --offset " + std::to_string(PartitionStartSector);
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

bool FatImage::add(const FatFile& file) {
	const std::string source = folder + "/source";
	std::ofstream(source, std::ios::binary | std::ios::trunc)
	    .write(reinterpret_cast<const char*>(file.contents.data()), std::streamsize(file.contents.size()));
	return Run("mcopy -i " + Quoted(mtoolsImage()) + " " + Quoted(source) + " " + Quoted("::" + file.path)).has_value();
}

bool FatImage::remove(const std::string& path) {
	return Run("mdel -i " + Quoted(mtoolsImage()) + " " + Quoted("::" + path)).has_value();
}

FatImage::FatImage(FatImage&& other) noexcept : folder(std::move(other.folder)), volumeStart(other.volumeStart) {
	other.folder.clear();
}

FatImage::~FatImage() {
	if (!folder.empty()) {
		std::error_code ignored;
		std::filesystem::remove_all(folder, ignored);
	}
}

std::string FatImage::mtoolsImage() const {
	return volumeStart == 0 ? imagePath() : imagePath() + "@@" + std::to_string(volumeStart);
}

std::vector<uint8_t> FatImage::bytes() const {
	std::ifstream file(imagePath(), std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::optional<uint64_t> FatImage::filePosition(const std::string& path) const {
	const auto clusters = Run("mshowfat -i " + Quoted(mtoolsImage()) + " " + Quoted("::" + path));
	const auto info = Run("minfo -i " + Quoted(mtoolsImage()));
	if (!clusters || !info)
		return std::nullopt;
	const auto first = Field(*clusters, R"(<(\d+))");
	const auto clusterSectors = Field(*info, R"(cluster size: (\d+) sectors)");
	const auto reserved = Field(*info, R"(reserved \(boot\) sectors: (\d+))");
	const auto fats = Field(*info, R"(fats: (\d+))");
	const auto rootSlots = Field(*info, R"(max available root directory slots: (\d+))");
	auto fatSectors = Field(*info, R"(sectors per fat: (\d+))");
	if (fatSectors == 0u)
		fatSectors = Field(*info, R"(Big fatlen=(\d+))");
	if (!first || !clusterSectors || !reserved || !fats || !rootSlots || !fatSectors)
		return std::nullopt;
	const uint64_t dataStart = *reserved + *fats * *fatSectors + *rootSlots * 32 / SectorBytes;
	return volumeStart + (dataStart + (*first - 2) * *clusterSectors) * SectorBytes;
}

std::optional<size_t> FatImage::fragments(const std::string& path) const {
	// "::/NAME.EXT <first-last> <only> ...", a run of one cluster without its
	// last.
	const auto clusters = Run("mshowfat -i " + Quoted(mtoolsImage()) + " " + Quoted("::" + path));
	if (!clusters)
		return std::nullopt;
	const std::regex run(R"(<\d+(-\d+)?>)");
	return size_t(std::distance(std::sregex_iterator(clusters->begin(), clusters->end(), run), std::sregex_iterator()));
}

} // namespace velnor::sim
