#include "tapwell/capture.h"

#include <cstdio>
#include <spdlog/spdlog.h>

bool capture(const std::string& serial, const network_selection& networks, const std::string& fifo) {
	static_cast<void>(networks);
	spdlog::error("capture is not available yet (interface {}, fifo {})", serial, fifo);
	std::fputs("tapwell: capture is not available yet\n", stderr);
	return false;
}
