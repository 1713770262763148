#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct process_result {
	int status = -1; // exit status, or -1 when the process did not exit normally
	std::string out;
	std::string err;
};

// Runs `path` with `args` and waits for it. The environment is this
// process's, with each name in `environment` set to its value, or removed
// when it has none.
process_result run_process(const std::string& path, const std::vector<std::string>& args,
                           const std::map<std::string, std::optional<std::string>>& environment);
