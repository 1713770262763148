// fakepivotd: the fake sharing daemon as a program of its own, so that the
// capture program can be run against simulated devices. Serves until SIGINT
// or SIGTERM.
//
//   fakepivotd [--devices N] [--serial SERIAL]... [--stream RATE]
//
// --serial may be given several times; devices beyond the serials given are
// named KF0001, KF0002, ... (the FlexRay-capable box, which has every bus the
// stream sends). The finder picks a device's model by the first characters
// of its serial, so pass a serial of the model to simulate. Devices of the
// models in `settingsSizes` serve a settings image of their model's size.
// With --stream, a device whose network communication a client enabled
// receives RATE frames a second (a repeating mix of CAN, CAN FD, LIN, FlexRay
// and Ethernet frames, timestamped with the current time) until it is
// disabled again.

#include "test/doubles/fakepivotd.h"
#include "test/doubles/simflexray.h"
#include "velnor/device/tree/arvexkiro2settings.h"
#include "velnor/device/tree/arvexkiro3flexraysettings.h"
#include "velnor/device/tree/arvexkiro3settings.h"
#include "velnor/device/tree/arvexkiro3t1slinsettings.h"
#include "velnor/device/tree/arvexvask2settings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <signal.h>
#include <string>
#include <vector>

namespace {

const char* const defaultSerialPrefix = "KF";

// The settings structure sizes of the models the fake is most often run as,
// by serial prefix: the library reads a structure of its model's size, and an
// image of any other size is a device whose settings cannot be read.
const struct {
	const char* prefix;
	size_t structure;
} settingsSizes[] = {
    {"K2", velnor::ArvexKIRO2Settings::StructSize},
    {"K3", velnor::ArvexKIRO3Settings::StructSize},
    {"KF", velnor::ArvexKIRO3FlexRaySettings::StructSize},
    {"KT", velnor::ArvexKIRO3T1SLINSettings::StructSize},
    {"AK", velnor::ArvexVASK2Settings::StructSize},
};

velnor::sim::DeviceProfile profileFor(const std::string& serial) {
	velnor::sim::DeviceProfile profile;
	profile.serial = serial;
	for (const auto& model : settingsSizes) {
		if (serial.rfind(model.prefix, 0) == 0)
			profile.settingsImage = velnor::sim::makeSettingsImage(std::vector<uint8_t>(model.structure, 0));
	}
	return profile;
}

void usage(FILE* to) {
	std::fprintf(to, "usage: fakepivotd [--devices N] [--serial SERIAL]... [--stream RATE]\n"
	                 "Serves the sharing daemon's protocol on 127.0.0.1:26741 with N simulated\n"
	                 "devices (default 1, or one per --serial) until SIGINT or SIGTERM; devices\n"
	                 "beyond the serials given are named KF0001, KF0002, ... With --stream, an\n"
	                 "online device receives RATE frames a second (1 to 1000000).\n");
}

bool parseRate(const char* text, double& rate) {
	char* end = nullptr;
	const unsigned long value = std::strtoul(text, &end, 10);
	if (end == text || *end != '\0' || text[0] == '-' || value < 1 || value > 1000000)
		return false;
	rate = double(value);
	return true;
}

// One frame of each bus the simulated devices can send, each on the first
// network of its kind.
velnor::sim::StreamSpec trafficFrom(double rate) {
	namespace sim = velnor::sim;
	sim::CanRecord can;
	can.arbitrationId = 0x123;
	can.data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
	sim::CanRecord fd;
	fd.arbitrationId = 0x18DAF110;
	fd.extended = true;
	fd.canFd = true;
	fd.bitRateSwitch = true;
	fd.data.assign(64, 0xA5);
	sim::LinRecord lin;
	lin.id = 0x21;
	lin.data = {1, 2, 3, 4};
	lin.enhancedChecksum = true;
	sim::FlexRayRecord flexray;
	flexray.slotId = 12;
	flexray.cycle = 7;
	flexray.payload.assign(16, 0x5A);
	sim::EthernetRecord ethernet;
	// Broadcast ARP request from 02:00:00:00:00:01.
	ethernet.frame = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06,
	                  0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01,
	                  192,  168,  0,    1,    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 192,  168,  0,    2};
	ethernet.frame.resize(60, 0);

	sim::StreamSpec spec;
	spec.records = {can, fd, lin, flexray, ethernet};
	spec.count = std::numeric_limits<size_t>::max();
	spec.recordsPerSecond = rate;
	// Device time counts 25 ns ticks from 2007-01-01 00:00:00 UTC.
	const auto sinceUnixEpoch = std::chrono::system_clock::now().time_since_epoch();
	const auto sinceDeviceEpoch = sinceUnixEpoch - std::chrono::seconds(1167609600);
	spec.firstTick = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceDeviceEpoch).count()) / 25;
	return spec;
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
	double streamRate = 0;
	for (int i = 1; i < argc; ++i) {
		const std::string option = argv[i];
		if (option == "--help" || option == "-h") {
			usage(stdout);
			return 0;
		}
		if ((option == "--devices" || option == "--serial" || option == "--stream") && i + 1 >= argc) {
			std::fprintf(stderr, "fakepivotd: %s needs a value\n", option.c_str());
			return 2;
		}
		if (option == "--devices") {
			if (!parseCount(argv[++i], count)) {
				std::fprintf(stderr, "fakepivotd: --devices takes a number from 0 to 64\n");
				return 2;
			}
			countGiven = true;
		} else if (option == "--stream") {
			if (!parseRate(argv[++i], streamRate)) {
				std::fprintf(stderr, "fakepivotd: --stream takes a number of frames a second from 1 to 1000000\n");
				return 2;
			}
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
	// At most 64 devices, so four digits always suffice; a number whose
	// serial was given is skipped.
	for (size_t number = 1; serials.size() < count; ++number) {
		const std::string digits = std::to_string(number);
		const std::string serial = defaultSerialPrefix + std::string(4 - digits.size(), '0') + digits;
		if (std::find(serials.begin(), serials.end(), serial) == serials.end())
			serials.push_back(serial);
	}
	serials.resize(count);

	// Blocked before any thread starts, so that only sigwait takes them.
	sigset_t stopSignals;
	sigemptyset(&stopSignals);
	sigaddset(&stopSignals, SIGINT);
	sigaddset(&stopSignals, SIGTERM);
	pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

	velnor::sim::FakePivotd daemon;
	// Every device carries FlexRay controllers: the models with FlexRay
	// networks step them when a client goes online and offline.
	std::vector<std::unique_ptr<velnor::sim::SimulatedFlexRay>> controllers;
	for (const auto& serial : serials) {
		const auto device = daemon.addDevice(serial, profileFor(serial));
		if (!device) {
			std::fprintf(stderr, "fakepivotd: cannot make the sockets of device %s\n", serial.c_str());
			return 1;
		}
		controllers.push_back(std::make_unique<velnor::sim::SimulatedFlexRay>(device));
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

	// Without streaming, nothing is to be done until a stop signal; with it,
	// the devices are looked at every 50 ms for a client that went online or
	// offline.
	const timespec lookInterval{0, 50'000'000};
	std::vector<bool> streaming(serials.size(), false);
	while (true) {
		if (streamRate == 0) {
			int received = 0;
			sigwait(&stopSignals, &received);
			break;
		}
		if (sigtimedwait(&stopSignals, nullptr, &lookInterval) >= 0)
			break;
		for (size_t n = 0; n < serials.size(); ++n) {
			const auto device = daemon.device(serials[n]);
			const bool online = device->state().networkEnabled;
			if (online && !streaming[n])
				device->streamBusRecords(trafficFrom(streamRate));
			else if (!online && streaming[n])
				device->stopStream();
			streaming[n] = online;
		}
	}
	daemon.stop();
	return 0;
}
