#pragma once

// Reads a pcapng byte stream back into its blocks, for tests that check what
// the capture wrote. Only what tapwell writes is understood: little-endian
// sections, interface descriptions and enhanced packets.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pcapng_test {

struct interface_block {
	uint16_t link_type = 0;
	std::string name;
	std::string description;
};

struct packet_block {
	uint32_t interface_id = 0;
	uint64_t timestamp = 0;
	uint32_t original_length = 0;
	std::vector<uint8_t> data; // the captured bytes
	size_t block_length = 0;
};

struct section_block {
	std::string hardware;
	std::string os;
	std::string application;
};

struct parsed_stream {
	std::vector<section_block> sections;
	std::vector<interface_block> interfaces;
	std::vector<packet_block> packets;
	// Block types in stream order.
	std::vector<uint32_t> order;
	// Bytes after the last whole block (a block cut short).
	size_t trailing = 0;
	// Empty when every block is well formed.
	std::string error;
};

parsed_stream parse(const std::vector<uint8_t>& bytes);

} // namespace pcapng_test
