#pragma once

#include "tapwell/networkselection.h"

#include <optional>
#include <string>
#include <vector>

// The one request that a run answers, decided by the first request option.
enum class request {
	none,
	interfaces,
	config,
	dlts,
	version,
	capture,
	// Wireshark checks a capture filter typed for an interface by running
	// the program with the filter and no other request.
	check_filter,
};

request find_request(const std::vector<std::string>& args);

// The one-line answer to any capture filter: there are none.
extern const char* const no_capture_filters;

// The value of `option` by the rules of the capture options: the argument
// right after its last occurrence that has one; empty when there is none.
std::optional<std::string> option_value(const std::vector<std::string>& args, const std::string& option);

struct capture_arguments {
	std::string serial;
	std::string fifo;
	network_selection networks;
};

// The values of the capture options. Empty, with `error` set to a one-line
// text naming the problem, when the interface or the FIFO is missing, a
// network list holds an item that is not a network number, or a capture
// filter is given.
std::optional<capture_arguments> parse_capture_arguments(const std::vector<std::string>& args, std::string& error);
