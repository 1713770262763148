// fakepivotd: the fake sharing daemon as a program of its own, so that the
// capture program can be run against simulated devices. Serves until SIGINT
// or SIGTERM.
//
//   fakepivotd [--devices N] [--serial SERIAL]...
//
// --serial may be given several times; devices beyond the serials given are
// named SD0001, SD0002, ... The finder picks a device's model by the first
// characters of its serial, so pass a serial of the model to simulate.

#include "test/doubles/fakepivotd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <string>
#include <vector>

namespace {

void usage(FILE* to) {
	std::fprintf(to, "usage: fakepivotd [--devices N] [--serial SERIAL]...\n"
	                 "Serves the sharing daemon's protocol on 127.0.0.1:26741 with N simulated\n"
	                 "devices (default 1, or one per --serial) until SIGINT or SIGTERM.\n");
}

bool parseCount(const char* text, size_t& count) {
	char* end = nullptr;
	const unsigned long value = std::strtoul(text, &end, 10);
	if (end == text || *end != '\0' || value > 64 || text[0] == '-')
		return false;
	count = value;
	return true;
}

} // namespace

int main(int argc, char** argv) {
	std::vector<std::string> serials;
	size_t count = 0;
	bool countGiven = false;
	for (int i = 1; i < argc; ++i) {
		const std::string option = argv[i];
		if (option == "--help" || option == "-h") {
			usage(stdout);
			return 0;
		}
		if ((option == "--devices" || option == "--serial") && i + 1 >= argc) {
			std::fprintf(stderr, "fakepivotd: %s needs a value\n", option.c_str());
			return 2;
		}
		if (option == "--devices") {
			if (!parseCount(argv[++i], count)) {
				std::fprintf(stderr, "fakepivotd: --devices takes a number from 0 to 64\n");
				return 2;
			}
			countGiven = true;
		} else if (option == "--serial") {
			const std::string serial = argv[++i];
			if (serial.empty() || serial.size() > 6 || serial.find_first_of(" \n") != std::string::npos) {
				std::fprintf(stderr, "fakepivotd: a serial is 1 to 6 characters without blanks\n");
				return 2;
			}
			serials.push_back(serial);
		} else {
			std::fprintf(stderr, "fakepivotd: unknown option %s\n", option.c_str());
			usage(stderr);
			return 2;
		}
	}
	if (!countGiven)
		count = serials.empty() ? 1 : serials.size();
	for (size_t n = serials.size(); n < count; ++n) {
		// At most 64 devices, so four digits always suffice.
		std::string number = std::to_string(n + 1);
		serials.push_back("SD" + std::string(4 - number.size(), '0') + number);
	}
	serials.resize(count);

	// Blocked before any thread starts, so that only sigwait takes them.
	sigset_t stopSignals;
	sigemptyset(&stopSignals);
	sigaddset(&stopSignals, SIGINT);
	sigaddset(&stopSignals, SIGTERM);
	pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

	velnor::sim::FakePivotd daemon;
	for (const auto& serial : serials) {
		if (!daemon.addDevice(serial)) {
			std::fprintf(stderr, "fakepivotd: cannot make the sockets of device %s\n", serial.c_str());
			return 1;
		}
	}
	if (!daemon.start()) {
		std::fprintf(stderr, "fakepivotd: cannot bind 127.0.0.1:%u (is a daemon running?)\n",
		             static_cast<unsigned>(velnor::sim::FakePivotd::DiscoveryPort));
		return 1;
	}
	std::printf("fakepivotd: discovery 127.0.0.1:%u\n", static_cast<unsigned>(velnor::sim::FakePivotd::DiscoveryPort));
	for (const auto& serial : serials)
		std::printf("fakepivotd: device %s control 127.0.0.1:%u data 127.0.0.1:%u\n", serial.c_str(),
		            static_cast<unsigned>(daemon.controlPort(serial)), static_cast<unsigned>(daemon.dataPort(serial)));
	std::fflush(stdout);

	int received = 0;
	sigwait(&stopSignals, &received);
	daemon.stop();
	return 0;
}
