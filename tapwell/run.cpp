#include "tapwell/run.h"

#include "tapwell/arguments.h"
#include "tapwell/capture.h"
#include "tapwell/interfaces.h"
#include "tapwell/logging.h"
#include "tapwell/version.h"

#include <cstdio>
#include <fmt/ranges.h>
#include <iostream>
#include <spdlog/spdlog.h>
#include <string>
#include <vector>

int run(int argc, char** argv) {
	load_log_levels();
	init_logging();
	spdlog::trace("started");

	const std::vector<std::string> args(argv, argv + argc);
	spdlog::trace("args: {}", args);

	switch (find_request(args)) {
		case request::none:
		case request::config:
			return 0;
		case request::interfaces:
			interfaces();
			return 0;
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
		return -1;
	}
	return capture(arguments->serial, arguments->networks, arguments->fifo) ? 0 : -1;
}
