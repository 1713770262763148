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
	version,
	capture,
};

request find_request(const std::vector<std::string>& args);

// The value of `option` by the rules of the capture options: the argument
// right after its last occurrence that has one; empty when there is none.
std::optional<std::string> option_value(const std::vector<std::string>& args, const std::string& option);

struct capture_arguments {
	std::string serial;
	std::string fifo;
	network_selection networks;
};

// The values of the capture options. Empty, with `error` set to a one-line
// text naming the problem, when the interface or the FIFO is missing or a
// network list holds an item that is not a network number.
std::optional<capture_arguments> parse_capture_arguments(const std::vector<std::string>& args, std::string& error);
