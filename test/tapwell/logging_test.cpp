/*
 * Follows events from the library's event manager through the process-wide log set-up into a log
 * file, then fills that file until it rotates. The environment variables have to be set before
 * load_log_levels and init_logging run, and events are added only after both. The file is flushed
 * and read back line by line for comparison.
 */
#include "tapwell/logging.h"
#include "velnor/api/eventmanager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <string>
#include <unistd.h>
#include <vector>

using velnor::APIEvent;
using velnor::EventManager;

namespace {

std::vector<std::string> read_lines(const std::filesystem::path& path) {
	std::ifstream file(path);
	std::vector<std::string> lines;
	for (std::string line; std::getline(file, line);)
		lines.push_back(line);
	return lines;
}

} // namespace

// Logging is set up once per process, so one test covers the whole path.
TEST(LibraryEventsInTheLogFile, EachEventAtTheLevelOfItsSeverityInFilesThatTurnOverAtFourMebibytes) {
	std::string pattern = (std::filesystem::temp_directory_path() / "tapwell_log_XXXXXX").string();
	// mkdtemp replaces the X characters in place, so it needs the writable string; the fresh
	// directory keeps the line count below free of older output.
	const std::filesystem::path directory = mkdtemp(pattern.data());
	const std::filesystem::path log = directory / "tapwell.log";
	setenv("TAPWELL_LOGFILE_PATH", log.c_str(), 1);
	setenv("SPDLOG_LEVEL", "trace", 1);
	load_log_levels();
	init_logging();

	EventManager& manager = EventManager::GetInstance();
	const char storage = 0;
	// The pointer addresses a single char, not a Device, so it must not be dereferenced; the name
	// in the expected line is the text passed beside it.
	const auto* device = reinterpret_cast<const velnor::Device*>(&storage);
	manager.add(APIEvent::Type::Timeout, APIEvent::Severity::Info);
	manager.add(APIEvent::Type::DeviceDisconnected, APIEvent::Severity::Warning, device, "Zelk-Selk 3 SK0001",
	            "SK0001");
	manager.add(APIEvent::Type::FailedToRead, APIEvent::Severity::Error); // this thread's last error only
	manager.add(APIEvent::Type(0x4321), APIEvent::Severity(0x15));
	// Downgrading applies to the calling thread, so it is done on a separate one; the error then
	// appears as a warning. The join before the flush puts its line last.
	std::thread([&manager] {
		manager.downgradeErrorsOnCurrentThread();
		manager.add(APIEvent::Type::FailedToWrite, APIEvent::Severity::Error);
	}).join();
	spdlog::default_logger()->flush();

	// Five events give four lines, since the error that was not downgraded is left out. Each entry
	// is only the end of a line; the beginning is checked for its bracket alone.
	const std::vector<std::string> expected = {
	    "] [tapwell] [info] libvelnor: API Info: The timeout was reached.",
	    "] [tapwell] [warning] libvelnor: Zelk-Selk 3 SK0001 Warning: The device was disconnected.",
	    "] [tapwell] [trace] libvelnor: API Any: An invalid internal error occurred. (0x4321)",
	    "] [tapwell] [warning] libvelnor: API Warning: A write operation failed.",
	};
	const std::vector<std::string> lines = read_lines(log);
	ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
	for (size_t i = 0; i < lines.size(); ++i) {
		EXPECT_TRUE(lines[i].starts_with("[")) << lines[i];
		EXPECT_TRUE(lines[i].ends_with(expected[i])) << lines[i];
	}

	// The file turns over at 4 MiB and three earlier files are kept: write
	// five files' worth and find four files, each filled to within a line of
	// its size.
	constexpr uintmax_t fileSize = 4194304;
	const std::string line(1000, 'x');
	for (uintmax_t written = 0; written < 5 * fileSize; written += line.size())
		spdlog::default_logger()->info(line);
	spdlog::default_logger()->flush();
	for (const char* name : {"tapwell.log", "tapwell.1.log", "tapwell.2.log", "tapwell.3.log"}) {
		SCOPED_TRACE(name);
		ASSERT_TRUE(std::filesystem::exists(directory / name));
		const uintmax_t size = std::filesystem::file_size(directory / name);
		EXPECT_LE(size, fileSize);
		// The current file may hold any amount, so only the rotated ones have a lower bound:
		// 4194304 - 2000 bytes, which allows for one 1000-character line with its prefix.
		if (std::string(name) != "tapwell.log") {
			EXPECT_GT(size, fileSize - 2 * line.size());
		}
	}
	EXPECT_FALSE(std::filesystem::exists(directory / "tapwell.4.log"));
	std::filesystem::remove_all(directory);
}
