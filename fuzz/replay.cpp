// Runs a fuzz target's entry point once on every file named (directories:
// every regular file in them, in name order), so that the seed corpora and
// the inputs that once crashed are replayed by every test suite, not only by
// the timed fuzz runs. A broken invariant traps, as it does under libFuzzer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& path) {
	if (!std::filesystem::is_directory(path))
		return {path};
	std::vector<std::filesystem::path> files;
	for (const auto& entry : std::filesystem::directory_iterator(path)) {
		if (entry.is_regular_file())
			files.push_back(entry.path());
	}
	std::sort(files.begin(), files.end());
	return files;
}

} // namespace

int main(int argc, char** argv) {
	size_t replayed = 0;
	for (int i = 1; i < argc; ++i) {
		if (!std::filesystem::exists(argv[i]))
			continue; // a target without regression inputs yet
		for (const auto& file : inputsOf(argv[i])) {
			std::ifstream in(file, std::ios::binary);
			if (!in) {
				std::fprintf(stderr, "cannot read %s\n", file.c_str());
				return 1;
			}
			const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
			LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
			replayed++;
		}
	}
	std::printf("%zu inputs replayed\n", replayed);
	return replayed == 0 ? 1 : 0;
}
