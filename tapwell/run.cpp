#include "tapwell/run.h"

#include "tapwell/arguments.h"
#include "tapwell/capture.h"
#include "tapwell/extcaplines.h"
#include "tapwell/fifooutput.h"
#include "tapwell/interfaces.h"
#include "tapwell/logging.h"
#include "tapwell/stopsignals.h"
#include "tapwell/version.h"

#include <csignal>
#include <cstdio>
#include <fmt/ranges.h>
#include <iostream>
#include <spdlog/spdlog.h>
#include <string>
#include <vector>

int run(int argc, char** argv) {
	// Before anything else, so that no thread of the library ever exists with
	// the stop signals unblocked.
	const stop_signals signals;
	// A reader that closes the FIFO, or a peer that closes a socket, shows as
	// a failed write instead of ending the process.
	std::signal(SIGPIPE, SIG_IGN);

	load_log_levels();
	init_logging();
	spdlog::trace("started");

	const std::vector<std::string> args(argv, argv + argc);
	spdlog::trace("args: {}", args);

	switch (find_request(args)) {
		case request::none:
			return 0;
		case request::config:
			// Without an interface, or for one that is not there, the answer
			// is an interface without options.
			if (const auto serial = option_value(args, "--extcap-interface"))
				config(*serial);
			return 0;
		case request::interfaces:
			interfaces();
			return 0;
		case request::dlts:
			std::cout << extcap_dlt_line() << std::endl;
			return 0;
		case request::check_filter:
			// Wireshark shows a filter as valid when this prints nothing and
			// exits 0; the line is what it shows otherwise.
			if (const auto filter = option_value(args, "--extcap-capture-filter"); filter && filter->empty())
				return 0;
			std::cout << no_capture_filters << std::endl;
			return -1;
		case request::version:
			std::cout << tapwell_version << '\n';
			return 0;
		case request::capture:
			break;
	}

	std::string error;
	const auto arguments = parse_capture_arguments(args, error);
	if (!arguments) {
		std::fprintf(stderr, "%s\n", error.c_str());
		if (const auto fifo = option_value(args, "--fifo"))
			fifo_output::release_waiting_reader(*fifo);
		return -1;
	}
	if (capture(arguments->serial, arguments->networks, arguments->fifo))
		return 0;
	fifo_output::release_waiting_reader(arguments->fifo);
	return -1;
}
