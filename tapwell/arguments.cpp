#include "tapwell/arguments.h"

#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>
#include <utility>

namespace {

// Each item as std::stol reads it (leading blanks, a sign, trailing text
// ignored), but an item without a number or outside 64 bits is an error
// instead of an exception. A device network id is the number's low 16 bits.
// Texts in the error are escaped so that it stays on one line.
bool add_network_list(const std::string& option, const std::string& list, network_selection& networks,
                      std::string& error) {
	std::vector<std::string> items;
	size_t start = 0;
	while (true) {
		const size_t comma = list.find(',', start);
		items.push_back(list.substr(start, comma - start));
		if (comma == std::string::npos)
			break;
		start = comma + 1;
	}
	// A list that ends in "," (or is empty) has no item after it.
	if (items.back().empty())
		items.pop_back();

	for (const std::string& item : items) {
		char* end = nullptr;
		errno = 0;
		const long long value = std::strtoll(item.c_str(), &end, 10);
		if (end == item.c_str()) {
			error = fmt::format("tapwell: {} {:?}: {:?} is not a network number", option, list, item);
			return false;
		}
		if (errno == ERANGE) {
			error = fmt::format("tapwell: {} {:?}: {:?} is out of range", option, list, item);
			return false;
		}
		networks.insert(velnor::Network::NetID(uint16_t(value)));
	}
	return true;
}

} // namespace

const char* const no_capture_filters = "tapwell: capture filters are not supported; use a display filter instead";

request find_request(const std::vector<std::string>& args) {
	for (const std::string& arg : args) {
		if (arg == "--extcap-interfaces")
			return request::interfaces;
		if (arg == "--extcap-config")
			return request::config;
		if (arg == "--extcap-dlts")
			return request::dlts;
		if (arg == "--capture")
			return request::capture;
		if (arg == "--version")
			return request::version;
	}
	for (const std::string& arg : args) {
		if (arg == "--extcap-capture-filter")
			return request::check_filter;
	}
	return request::none;
}

std::optional<std::string> option_value(const std::vector<std::string>& args, const std::string& option) {
	std::optional<std::string> value;
	for (size_t i = 0; i + 1 < args.size(); ++i) {
		if (args[i] == option)
			value = args[i + 1];
	}
	return value;
}

std::optional<capture_arguments> parse_capture_arguments(const std::vector<std::string>& args, std::string& error) {
	std::optional<std::string> serial;
	std::optional<std::string> fifo;
	std::optional<std::string> ethernet;
	std::optional<std::string> can;
	std::optional<std::string> lin;
	std::optional<std::string> flexray;
	std::optional<std::string> filter;
	const std::pair<const char*, std::optional<std::string>*> options[] = {
	    {"--extcap-interface", &serial}, {"--fifo", &fifo}, {"--ethernet", &ethernet}, {"--can", &can}, {"--lin", &lin},
	    {"--flexray", &flexray},         {"--extcap-capture-filter", &filter},
	};

	// A value is the argument right after its option, whatever it is, so a
	// value may itself be read as an option too. An option in the last place
	// has no value and changes nothing.
	for (size_t i = 0; i + 1 < args.size(); ++i) {
		for (const auto& [name, value] : options) {
			if (args[i] == name)
				*value = args[i + 1];
		}
	}

	if (!serial) {
		error = "tapwell: --capture needs --extcap-interface and its value";
		return std::nullopt;
	}
	if (!fifo) {
		error = "tapwell: --capture needs --fifo and its value";
		return std::nullopt;
	}
	// Capturing everything while the user believes a filter applies would
	// be worse than not capturing.
	if (filter && !filter->empty()) {
		error = no_capture_filters;
		return std::nullopt;
	}

	capture_arguments result{*serial, *fifo, {}};
	const std::pair<const char*, const std::optional<std::string>*> lists[] = {
	    {"--ethernet", &ethernet},
	    {"--can", &can},
	    {"--lin", &lin},
	    {"--flexray", &flexray},
	};
	for (const auto& [name, list] : lists) {
		if (*list && !add_network_list(name, **list, result.networks, error))
			return std::nullopt;
	}
	return result;
}
