/*
 * Makes and deletes a veth link by running the ip command as a child process, whose exit status
 * tells success. Create() adds the link, hands it to an owning object and then brings both ends
 * up; the destructor goes through remove(). PrivateNetwork() stands apart and asks the system for
 * its interfaces.
 */
#include "test/doubles/vethpair.h"

#include <cstdio>
#include <fcntl.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace velnor::sim {

namespace {

std::string text(const VethPair::MAC& mac) {
	char out[18];
	std::snprintf(out, sizeof(out), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
	return out;
}

// Runs `ip` with these arguments; true when it succeeds.
bool ip(std::vector<std::string> arguments) {
	// The pointers collected below point into these strings, so the vector must not change after
	// this insertion.
	arguments.insert(arguments.begin(), "ip");
	std::vector<char*> argv;
	for (auto& argument : arguments)
		argv.push_back(argument.data());
	argv.push_back(nullptr);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	pid_t child = 0;
	const int spawned = posix_spawnp(&child, "ip", &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	if (spawned != 0)
		return false;
	int status = 0;
	while (::waitpid(child, &status, 0) < 0) {
	}
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool PrivateNetwork() {
	struct if_nameindex* names = ::if_nameindex();
	if (names == nullptr)
		return false;
	bool onlyLoopback = true;
	for (const struct if_nameindex* name = names; name->if_index != 0; ++name)
		onlyLoopback = onlyLoopback && std::string(name->if_name) == "lo";
	::if_freenameindex(names);
	return onlyLoopback;
}

std::unique_ptr<VethPair> VethPair::Create(std::string hostEnd, MAC hostMac, std::string deviceEnd, MAC deviceMac) {
	if (!ip({"link", "add", hostEnd, "address", text(hostMac), "type", "veth", "peer", "name", deviceEnd, "address",
	         text(deviceMac)}))
		return nullptr;
	// From here the object owns the link, so a failure to bring an end up deletes it again on
	// return.
	std::unique_ptr<VethPair> pair(new VethPair(std::move(hostEnd), std::move(deviceEnd)));
	if (!ip({"link", "set", pair->host, "up"}) || !ip({"link", "set", pair->device, "up"}))
		return nullptr;
	return pair;
}

VethPair::~VethPair() {
	remove();
}

bool VethPair::remove() {
	// Deleting one end of a veth pair removes the other too. Success is remembered so that the
	// destructor does not run the command again; after a failure the next call retries.
	if (!removed)
		removed = ip({"link", "del", host});
	return removed;
}

} // namespace velnor::sim
