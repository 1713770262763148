/*
 * Starts programs with posix_spawn, their output and error going to two files in a temporary
 * directory, so that a child never blocks on a full pipe and can be read while it runs.
 * run_process blocks until the child ends; child_process polls it instead. Once waitpid has
 * collected a child, its pid may be reused, so `reaped` guards later signals and waits. The
 * directory is removed only after the last read.
 */
#include "test/tapwell/subprocess.h"

#include <cerrno>
#include <csignal>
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

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
	std::ifstream file(path, std::ios::binary);
	std::stringstream content;
	content << file.rdbuf();
	return content.str();
}

// Drops inherited entries named in the map before appending the map's own, so an override leaves
// no duplicate. With A set to "1" and B without a value, the child gets A=1 and no B.
std::vector<std::string> child_environment(const std::map<std::string, std::optional<std::string>>& environment) {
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
	return env;
}

// Starts `path` with its standard output and error in files of `directory`.
pid_t spawn(const std::string& path, const std::vector<std::string>& args,
            const std::map<std::string, std::optional<std::string>>& environment, const std::string& directory) {
	// argv and envp point into path, args and env, which must stay unchanged until posix_spawn
	// returns.
	std::vector<std::string> env = child_environment(environment);
	std::vector<char*> argv{const_cast<char*>(path.c_str())};
	for (const std::string& arg : args)
		argv.push_back(const_cast<char*>(arg.c_str()));
	argv.push_back(nullptr);
	std::vector<char*> envp;
	for (std::string& entry : env)
		envp.push_back(entry.data());
	envp.push_back(nullptr);

	const std::string outPath = directory + "/out";
	const std::string errPath = directory + "/err";

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	// The child starts with no signal blocked, whatever this thread blocks.
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t none;
	sigemptyset(&none);
	posix_spawnattr_setsigmask(&attributes, &none);
	// Without this flag posix_spawn ignores the mask set above.
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
	pid_t pid = 0;
	const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attributes);
	// posix_spawn returns the error number itself, so errno is not consulted.
	if (spawned != 0)
		throw std::runtime_error("cannot start " + path + ": " + std::strerror(spawned));
	return pid;
}

std::string make_directory() {
	// A writable array, since mkdtemp fills in the X's in place.
	char directory[] = "/tmp/tapwell_test_XXXXXX";
	if (mkdtemp(directory) == nullptr)
		throw std::runtime_error("mkdtemp failed");
	return directory;
}

void remove_directory(const std::string& directory) {
	unlink((directory + "/out").c_str());
	unlink((directory + "/err").c_str());
	rmdir(directory.c_str());
}

process_result result_of(int wait_status, const std::string& directory) {
	process_result result;
	// A child ended by a signal has no exit code and yields -1.
	result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
	result.out = read_file(directory + "/out");
	result.err = read_file(directory + "/err");
	return result;
}

} // namespace

child_process::child_process(const std::string& path, const std::vector<std::string>& args,
                             const std::map<std::string, std::optional<std::string>>& environment)
    : directory(make_directory()) {
	pid = spawn(path, args, environment, directory);
}

child_process::~child_process() {
	if (!reaped) {
		kill(pid, SIGKILL);
		waitpid(pid, &wait_status, 0);
	}
	remove_directory(directory);
}

void child_process::signal(int number) {
	if (!reaped)
		kill(pid, number);
}

bool child_process::running() {
	if (reaped)
		return false;
	// WNOHANG returns 0 while the child runs; when it returns the pid, wait_status holds the exit
	// for wait to use.
	const pid_t done = waitpid(pid, &wait_status, WNOHANG);
	if (done == pid)
		reaped = true;
	return !reaped;
}

std::optional<process_result> child_process::wait(std::chrono::milliseconds timeout) {
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	while (running()) {
		// Checked only after running(), so a child that has already ended gives its result even
		// with a zero timeout.
		if (std::chrono::steady_clock::now() >= deadline) {
			kill(pid, SIGKILL);
			waitpid(pid, &wait_status, 0);
			// The directory stays until destruction, so err() can still explain the timeout.
			reaped = true;
			return std::nullopt;
		}
		usleep(5000);
	}
	return result_of(wait_status, directory);
}

std::string child_process::out() const {
	return read_file(directory + "/out");
}

std::string child_process::err() const {
	return read_file(directory + "/err");
}

process_result run_process(const std::string& path, const std::vector<std::string>& args,
                           const std::map<std::string, std::optional<std::string>>& environment) {
	const std::string directory = make_directory();
	const pid_t pid = spawn(path, args, environment, directory);
	int wait_status = 0;
	// A signal handler can interrupt waitpid with the child not yet collected, hence the retry on
	// EINTR.
	while (waitpid(pid, &wait_status, 0) < 0) {
		if (errno != EINTR)
			throw std::runtime_error("waitpid failed: " + std::string(std::strerror(errno)));
	}
	process_result result = result_of(wait_status, directory);
	remove_directory(directory);
	return result;
}
