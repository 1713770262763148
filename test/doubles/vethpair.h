#pragma once

// A veth pair for tests that put a raw-Ethernet device at the far end of a
// link: the host's end for the library, the device's end for a
// RawEthernetDevice. Made and deleted with iproute2's `ip`, which needs the
// network rights that a namespace of the test's own gives
// (test/doubles/on-private-loopback). Discovery broadcasts on every
// interface, so tests that run it check PrivateNetwork() first.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace velnor::sim {

// True when this process sees no interface but the loopback: a network
// namespace of its own, where nothing sent can leave the test.
bool PrivateNetwork();

class VethPair {
public:
	using MAC = std::array<uint8_t, 6>;

	// Both ends up, with the addresses given; null when the pair cannot be made.
	static std::unique_ptr<VethPair> Create(std::string hostEnd, MAC hostMac, std::string deviceEnd, MAC deviceMac);
	~VethPair();
	VethPair(const VethPair&) = delete;
	VethPair& operator=(const VethPair&) = delete;

	const std::string& hostEnd() const { return host; }
	const std::string& deviceEnd() const { return device; }
	// Deletes both ends, as an unplugged cable; true when they are gone.
	bool remove();

private:
	VethPair(std::string hostEnd, std::string deviceEnd) : host(std::move(hostEnd)), device(std::move(deviceEnd)) {}

	std::string host;
	std::string device;
	bool removed = false;
};

} // namespace velnor::sim
