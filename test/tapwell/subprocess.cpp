#include "test/tapwell/subprocess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string read_file(const std::string& path) {
	std::ifstream file(path, std::ios::binary);
	std::stringstream content;
	content << file.rdbuf();
	return content.str();
}

} // namespace

process_result run_process(const std::string& path, const std::vector<std::string>& args,
                           const std::map<std::string, std::optional<std::string>>& environment) {
	std::vector<std::string> env;
	for (char** entry = environ; *entry != nullptr; ++entry) {
		const std::string text = *entry;
		if (!environment.contains(text.substr(0, text.find('='))))
			env.push_back(text);
	}
	for (const auto& [name, value] : environment) {
		if (value)
			env.push_back(name + "=" + *value);
	}

	std::vector<char*> argv{const_cast<char*>(path.c_str())};
	for (const std::string& arg : args)
		argv.push_back(const_cast<char*>(arg.c_str()));
	argv.push_back(nullptr);
	std::vector<char*> envp;
	for (std::string& entry : env)
		envp.push_back(entry.data());
	envp.push_back(nullptr);

	char directory[] = "/tmp/tapwell_test_XXXXXX";
	if (mkdtemp(directory) == nullptr)
		throw std::runtime_error("mkdtemp failed");
	const std::string outPath = std::string(directory) + "/out";
	const std::string errPath = std::string(directory) + "/err";

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	pid_t pid = 0;
	const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
	posix_spawn_file_actions_destroy(&actions);
	if (spawned != 0)
		throw std::runtime_error("cannot start " + path + ": " + std::strerror(spawned));

	int wait_status = 0;
	while (waitpid(pid, &wait_status, 0) < 0) {
		if (errno != EINTR)
			throw std::runtime_error("waitpid failed: " + std::string(std::strerror(errno)));
	}
	process_result result;
	result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
	result.out = read_file(outPath);
	result.err = read_file(errPath);
	unlink(outPath.c_str());
	unlink(errPath.c_str());
	rmdir(directory);
	return result;
}
