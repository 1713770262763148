#include "test/doubles/fatimage.h"
#include "velnor/disk/fat.h"
#include "velnor/disk/fatreader.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace velnor::Disk {
namespace {

using sim::FatFile;
using sim::FatImage;
using sim::FatImageSpec;
using Bytes = std::vector<uint8_t>;

Bytes Contents(size_t size, uint8_t seed) {
	Bytes bytes(size);
	for (size_t i = 0; i < size; i++)
		bytes[i] = uint8_t(i * 7 + seed + i / 512);
	return bytes;
}

// Reads from a card image in memory, counting the reads.
struct Card {
	Bytes bytes;
	size_t reads = 0;

	CardReadFunction reader() {
		return [this](uint64_t position, uint8_t* into, uint64_t amount) -> std::optional<uint64_t> {
			reads++;
			if (position > bytes.size())
				return std::nullopt;
			const uint64_t count = std::min<uint64_t>(amount, bytes.size() - position);
			std::memcpy(into, bytes.data() + position, count);
			return count;
		};
	}
};

// What a lookup reported.
struct Reported {
	std::vector<APIEvent::Type> types;

	EventReporter reporter() {
		return [this](APIEvent::Type type, APIEvent::Severity) { types.push_back(type); };
	}
};

// For the lookups whose events are not looked at.
void Ignore(APIEvent::Type, APIEvent::Severity) {}

struct VolumeCase {
	const char* name;
	FatImageSpec spec;
};

void PrintTo(const VolumeCase& volume, std::ostream* out) {
	*out << volume.name;
}

// Each FAT type, with the log file behind long names and enough other files
// that the root folder spans several sectors (and, on FAT32, clusters).
std::vector<VolumeCase> VolumeCases() {
	std::vector<VolumeCase> cases = {
	    {"FAT12", {12, 2 << 20, 0, true, {}, {}}},
	    {"FAT16", {16, 16 << 20, 0, true, {}, {}}},
	    {"FAT32", {32, 40 << 20, 1, true, {}, {}}},
	    {"FAT16WithoutPartitionTable", {16, 16 << 20, 0, false, {}, {}}},
	    {"FAT12BigClusters", {12, 2 << 20, 8, true, {}, {}}},
	};
	for (auto& volume : cases) {
		for (int i = 0; i < 40; i++)
			volume.spec.files.push_back({"a rather long file name " + std::to_string(i) + ".txt", Contents(700, uint8_t(i))});
		volume.spec.files.push_back({"LOG_DATA.ZYL", Contents(5000, 0x42)});
	}
	return cases;
}

class FatVolumeTest : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(FatVolumeTest, FindsTheLogFileWhereMtoolsPutIt) {
	const auto image = FatImage::Make(GetParam().spec);
	ASSERT_TRUE(image);
	const auto expected = image->filePosition("LOG_DATA.ZYL");
	ASSERT_TRUE(expected);
	Card card{image->bytes()};

	Reported reported;
	const auto found = FindZylInFAT(card.reader(), reported.reporter());

	ASSERT_EQ(found, expected);
	EXPECT_TRUE(reported.types.empty());
	const Bytes log = Contents(5000, 0x42);
	EXPECT_TRUE(std::equal(log.begin(), log.end(), card.bytes.begin() + std::ptrdiff_t(*found)));
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatVolumeTest, ::testing::ValuesIn(VolumeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FatLookup, AMissingOrEmptyLogFileIsNotFound) {
	const auto missing = FatImage::Make({16, 16 << 20, 0, true, {}, {{"OTHER.ZYL", Contents(100, 1)}}});
	const auto empty = FatImage::Make({16, 16 << 20, 0, true, {}, {{"LOG_DATA.ZYL", {}}}});
	ASSERT_TRUE(missing && empty);
	Card missingCard{missing->bytes()};
	Card emptyCard{empty->bytes()};

	EXPECT_EQ(FindZylInFAT(missingCard.reader(), Ignore), std::nullopt);
	EXPECT_EQ(FindZylInFAT(emptyCard.reader(), Ignore), std::nullopt);
}

// The log file's entry on the card, found by its short name.
Bytes::iterator LogFileEntry(Bytes& card) {
	static const std::string Name = "LOG_DATAZYL";
	return std::search(card.begin(), card.end(), Name.begin(), Name.end());
}

TEST(FatLookup, AFirstClusterBeyondTheVolumeIsNotFound) {
	const auto image = FatImage::Make({12, 2 << 20, 0, true, {}, {{"LOG_DATA.ZYL", Contents(3000, 3)}}});
	ASSERT_TRUE(image);
	const auto clusters = image->dataClusters();
	ASSERT_TRUE(clusters);
	Card card{image->bytes()};
	const auto entry = LogFileEntry(card.bytes);
	ASSERT_NE(entry, card.bytes.end());
	// Clusters 2 to clusters + 1 hold data; the next one is not on the volume.
	// It goes into the entry's first cluster, bytes 26 and 27.
	const uint64_t beyond = *clusters + 2;
	entry[26] = uint8_t(beyond);
	entry[27] = uint8_t(beyond >> 8);

	Reported reported;
	EXPECT_EQ(FindZylInFAT(card.reader(), reported.reporter()), std::nullopt);
	EXPECT_TRUE(reported.types.empty());
}

TEST(FatLookup, EveryLookupMountsAfresh) {
	const auto without = FatImage::Make({12, 2 << 20, 0, true, {}, {}});
	const auto with = FatImage::Make({12, 2 << 20, 0, true, {}, {{"LOG_DATA.ZYL", Contents(10, 2)}}});
	ASSERT_TRUE(without && with);
	Card first{without->bytes()};
	Card second{with->bytes()};

	EXPECT_EQ(FindZylInFAT(first.reader(), Ignore), std::nullopt);
	EXPECT_EQ(FindZylInFAT(second.reader(), Ignore), with->filePosition("LOG_DATA.ZYL"));
	EXPECT_GT(second.reads, 0u);
}

TEST(FatLookup, FailedOrShortReadsFindNothing) {
	const auto image = FatImage::Make({12, 2 << 20, 0, true, {}, {{"LOG_DATA.ZYL", Contents(10, 2)}}});
	ASSERT_TRUE(image);
	const Bytes bytes = image->bytes();

	EXPECT_EQ(FindZylInFAT([](uint64_t, uint8_t*, uint64_t) { return std::nullopt; }, Ignore), std::nullopt);
	EXPECT_EQ(FindZylInFAT(
	              [&](uint64_t position, uint8_t* into, uint64_t amount) -> std::optional<uint64_t> {
		              std::memcpy(into, bytes.data() + position, amount);
		              return position == 0 ? amount - 1 : amount;
	              },
	              Ignore),
	          std::nullopt);
}

TEST(FatLookup, ANonFatCardFindsNothing) {
	Card zeros{Bytes(4 << 20, 0)};
	Card pattern{Contents(4 << 20, 9)};

	EXPECT_EQ(FindZylInFAT(zeros.reader(), Ignore), std::nullopt);
	EXPECT_EQ(FindZylInFAT(pattern.reader(), Ignore), std::nullopt);
}

// A log file written after a file in front of it was deleted fills that
// hole first and goes on behind the next file: read from its first cluster
// on, it would give that file's bytes as its own. (On FAT32 mtools goes on
// from the last cluster it gave out and leaves the hole alone.)
TEST(FatLookup, AFragmentedLogFileIsRefusedWithItsCause) {
	const FatImageSpec volumes[] = {
	    {12, 2 << 20, 0, true, {}, {}},
	    {12, 2 << 20, 8, true, {}, {}},
	    {16, 16 << 20, 0, true, {}, {}},
	};
	for (FatImageSpec spec : volumes) {
		SCOPED_TRACE(spec.fatBits);
		spec.files = {
		    {"FIRST.BIN", Contents(3000, 1)}, {"HOLE.BIN", Contents(3000, 2)}, {"AFTER.BIN", Contents(3000, 3)}};
		auto image = FatImage::Make(spec);
		ASSERT_TRUE(image);
		ASSERT_TRUE(image->remove("HOLE.BIN"));
		ASSERT_TRUE(image->add({"LOG_DATA.ZYL", Contents(20000, 4)}));
		ASSERT_EQ(image->fragments("LOG_DATA.ZYL"), 2u) << "mtools wrote the log file in one piece";
		Card card{image->bytes()};
		Reported reported;

		EXPECT_EQ(FindZylInFAT(card.reader(), reported.reporter()), std::nullopt);

		EXPECT_EQ(reported.types, std::vector<APIEvent::Type>{APIEvent::Type::ZylLogFileNotContiguous});
	}
}

// The reader itself, on a card's volume: sub-folders and the names it refuses.
class FatReader {
public:
	explicit FatReader(const FatImage& image) : card{image.bytes()} {}
	~FatReader() { fatfs::f_mount(nullptr, "", 0); }

	fatfs::Result open(const char* path) {
		// A lookup (which finds no log file here) leaves its read function
		// installed for the disk callbacks.
		FindZylInFAT(card.reader(), Ignore);
		fs = {};
		file = {};
		EXPECT_EQ(fatfs::f_mount(&fs, "", 0), fatfs::Result::Ok);
		return fatfs::f_open(&file, path, fatfs::OpenRead);
	}
	uint64_t filePosition() const {
		return (uint64_t(file.firstCluster - 2) * fs.sectorsPerCluster + fs.dataStart) * 512;
	}

	Card card;
	fatfs::FileSystem fs{};
	fatfs::File file{};
};

class FatReaderTest : public ::testing::Test {
protected:
	void SetUp() override {
		auto made = FatImage::Make({32, 40 << 20, 1, true, {"LOGS", "LOGS/DAY1"},
		                            {{"LOGS/DAY1/TRIP.BIN", Contents(3000, 5)}, {"LOGS/NOTE.TXT", Contents(10, 6)}}});
		ASSERT_TRUE(made);
		image.emplace(std::move(*made));
		reader.emplace(*image);
	}

	fatfs::Result open(const char* path) { return reader->open(path); }

	std::optional<FatImage> image;
	std::optional<FatReader> reader;
};

TEST_F(FatReaderTest, OpensFilesInSubFolders) {
	ASSERT_EQ(open("0:\\LOGS\\DAY1\\TRIP.BIN"), fatfs::Result::Ok);
	EXPECT_EQ(reader->filePosition(), image->filePosition("LOGS/DAY1/TRIP.BIN"));
	EXPECT_EQ(reader->file.size, 3000u);
	EXPECT_EQ(open("0:/logs/note.txt"), fatfs::Result::Ok);
	EXPECT_EQ(reader->file.size, 10u);
}

// A FAT12 folder of three clusters, its file in the last, found through the
// chain's even and odd 12-bit entries and one that straddles the first two
// sectors of the FAT (cluster 341's, bytes 511 and 512). The filler and the
// folder's 40 long names before the file make mtools place them so.
TEST(FatReaderFAT12, FollowsAFoldersClusterChain) {
	std::vector<FatFile> files = {{"FILLER.BIN", Contents(322 * 2048, 7)}};
	for (int i = 0; i < 40; i++)
		files.push_back({"LOGS/a rather long file name " + std::to_string(i) + ".txt", Contents(100, uint8_t(i))});
	files.push_back({"LOGS/LAST.BIN", Contents(3000, 8)});
	const auto image = FatImage::Make({12, 2 << 20, 4, true, {"LOGS"}, files});
	ASSERT_TRUE(image);
	const auto chain = image->clusterChain("LOGS");
	ASSERT_GE(chain.size(), 3u);
	const auto straddles = [](uint64_t cluster) { return (cluster + cluster / 2) % 512 == 511; };
	ASSERT_TRUE(std::any_of(chain.begin(), chain.end() - 1, straddles)) << "no straddling entry to follow";
	FatReader reader(*image);

	ASSERT_EQ(reader.open("0:\\LOGS\\LAST.BIN"), fatfs::Result::Ok);
	EXPECT_EQ(reader.filePosition(), image->filePosition("LOGS/LAST.BIN"));
	EXPECT_EQ(reader.file.size, 3000u);
	EXPECT_EQ(reader.open("0:\\LOGS\\MISSING.BIN"), fatfs::Result::NoFile);
}

TEST_F(FatReaderTest, TellsWhatIsMissing) {
	struct Case {
		const char* path;
		fatfs::Result result;
	};
	const Case cases[] = {
	    {"0:\\LOGS\\DAY2\\TRIP.BIN", fatfs::Result::NoPath},
	    {"0:\\LOGS\\DAY1\\OTHER.BIN", fatfs::Result::NoFile},
	    {"0:\\LOGS\\NOTE.TXT\\X", fatfs::Result::NoPath},
	    {"0:\\LOGS", fatfs::Result::NoFile},
	    {"0:\\NAMELONGER.BIN", fatfs::Result::InvalidName},
	    {"0:\\A*B", fatfs::Result::InvalidName},
	    {"1:\\LOGS\\NOTE.TXT", fatfs::Result::InvalidDrive},
	};
	for (const auto& c : cases)
		EXPECT_EQ(open(c.path), c.result) << c.path;
}

} // namespace
} // namespace velnor::Disk
