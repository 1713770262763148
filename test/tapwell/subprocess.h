#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct process_result {
	int status = -1; // exit status, or -1 when the process did not exit normally
	std::string out;
	std::string err;
};

// Runs `path` with `args` and waits for it. The environment is this
// process's, with each name in `environment` set to its value, or removed
// when it has none.
// A program running beside the test, with its output streams in files.
class child_process {
public:
	child_process(const std::string& path, const std::vector<std::string>& args,
	              const std::map<std::string, std::optional<std::string>>& environment);
	// Kills a child that is still running.
	~child_process();
	child_process(const child_process&) = delete;
	child_process& operator=(const child_process&) = delete;

	void signal(int number);
	// The result once the child exited, or empty when it was still running
	// after `timeout` (it is then killed, so that no test leaves it behind).
	std::optional<process_result> wait(std::chrono::milliseconds timeout);
	bool running();
	// What the child wrote so far.
	std::string out() const;
	std::string err() const;

private:
	pid_t pid = -1;
	std::string directory;
	bool reaped = false;
	int wait_status = 0;
};

process_result run_process(const std::string& path, const std::vector<std::string>& args,
                           const std::map<std::string, std::optional<std::string>>& environment);
