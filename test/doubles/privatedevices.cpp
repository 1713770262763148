/*
 * Covers /dev and /sys with fresh mounts inside a private mount namespace. The constructor checks
 * Available first, then builds /dev and, only if that worked, /sys. The steps share `problem`:
 * empty means success so far, and a failure puts its text there and stops the steps that follow.
 */
#include "test/doubles/privatedevices.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velnor::sim {

namespace {

// Set by on-private-devices to the namespace it made.
constexpr const char* NamespaceVariable = "VELNOR_PRIVATE_MOUNTS";

// readlink adds no terminator, so the returned length bounds the string. A failure gives an empty
// string, which Available can never match.
std::string CurrentMountNamespace() {
	char link[128] = {};
	const ssize_t length = ::readlink("/proc/self/ns/mnt", link, sizeof(link) - 1);
	return length > 0 ? std::string(link, static_cast<size_t>(length)) : std::string();
}

// Reads errno, so it must run before any call that could change it; mountDev builds its message
// before closing machineDev for that reason.
std::string Failure(const char* what, const std::string& path) {
	return fmt::format("{} {}: {}", what, path, std::strerror(errno));
}

} // namespace

// The variable alone proves nothing, since a child that moved to another namespace still inherits
// it; the name must also match the namespace the process is in now.
bool PrivateDevices::Available() {
	const char* made = std::getenv(NamespaceVariable);
	return made != nullptr && *made != '\0' && CurrentMountNamespace() == made;
}

PrivateDevices::PrivateDevices() {
	if (!Available()) {
		problem = "not in a mount namespace of on-private-devices";
		return;
	}
	mountDev();
	if (ready())
		mountSys();
}

void PrivateDevices::mountDev() {
	// The machine's /dev stays reachable through this descriptor while the
	// new one covers it, so that its harmless nodes can be bound in.
	const int machineDev = ::open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
	if (machineDev < 0) {
		problem = Failure("cannot open", "/dev");
		return;
	}
	if (::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=755") != 0) {
		problem = Failure("cannot mount a tmpfs on", "/dev");
		::close(machineDev);
		return;
	}
	for (const char* node : {"null", "zero", "full", "random", "urandom", "tty"}) {
		// Going through the descriptor reaches the covered /dev, where the plain path would now
		// find the new tmpfs. This needs /proc to be mounted.
		const std::string source = fmt::format("/proc/self/fd/{}/{}", machineDev, node);
		const std::string target = std::string("/dev/") + node;
		struct stat original {};
		if (::stat(source.c_str(), &original) != 0)
			continue;
		// A file can only be bound over an existing file, so an empty one is made first. If that
		// fails, the mount below reports it.
		const int placeholder = ::open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
		if (placeholder >= 0)
			::close(placeholder);
		if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
			problem = Failure("cannot bind", target);
			// Leaves only the loop, so the descriptor is still closed before ready() ends the
			// function.
			break;
		}
	}
	::close(machineDev);
	if (!ready())
		return;

	// The ptmx link is relative and leads to /dev/pts/ptmx, which appears only once devpts is
	// mounted below; a symlink may be made before its target.
	for (const auto& [name, target] : {std::pair{"/dev/fd", "/proc/self/fd"}, std::pair{"/dev/stdin", "/proc/self/fd/0"},
	                                   std::pair{"/dev/stdout", "/proc/self/fd/1"},
	                                   std::pair{"/dev/stderr", "/proc/self/fd/2"}, std::pair{"/dev/ptmx", "pts/ptmx"}}) {
		if (::symlink(target, name) != 0) {
			problem = Failure("cannot make", name);
			return;
		}
	}
	// newinstance keeps the terminals apart from the machine's own, and ptmxmode is needed because
	// devpts otherwise gives its ptmx node no permissions.
	if (::mkdir("/dev/pts", 0755) != 0 ||
	    ::mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620") != 0) {
		problem = Failure("cannot mount a pseudo-terminal instance on", "/dev/pts");
		return;
	}
	// The umask can trim the mkdir mode, but the mount's own mode=1777 is what programs see.
	if (::mkdir("/dev/shm", 01777) != 0 ||
	    ::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
		problem = Failure("cannot mount a tmpfs on", "/dev/shm");
}

void PrivateDevices::mountSys() {
	if (::mount("tmpfs", "/sys", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=755") != 0)
		problem = Failure("cannot mount a tmpfs on", "/sys");
}

} // namespace velnor::sim
