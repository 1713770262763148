// Finds the devices, opens one, takes it online and counts the frames it
// receives for a few seconds, then takes it offline and closes it.
//   countframes [SERIAL [SECONDS]]   (default: the first device found, 3 s)
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <velnor/api/velnorcpp.h>

namespace {

std::string serial_of(const velnor::Device& device) {
	const auto& serial = device.deviceRecord.serial;
	return std::string(serial, strnlen(serial, sizeof(serial)));
}

// What the library reported, when a step fails.
int fail(const std::string& step) {
	std::cerr << step << " failed: " << velnor::GetLastError().describe() << '\n';
	for (const auto& event : velnor::GetEvents())
		std::cerr << "  " << event.describe() << '\n';
	return 1;
}

} // namespace

int main(int argc, char** argv) {
	const std::string serial = argc > 1 ? argv[1] : "";
	const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
	// Before the device, so that it outlives the callback that counts into it.
	std::atomic<uint64_t> frames{0};

	std::shared_ptr<velnor::Device> device;
	for (const auto& found : velnor::FindAllDevices()) {
		std::cout << "found " << found->describe() << '\n';
		if (!device && (serial.empty() || serial_of(*found) == serial))
			device = found;
	}
	if (!device)
		return fail("finding " + (serial.empty() ? std::string("a device") : serial));

	// Runs on the library's read thread, once per received message.
	device->com->addMessageCallback(std::make_shared<velnor::MessageCallback>(
	    velnor::MessageFilter(), [&frames](std::shared_ptr<velnor::Message> message) {
		    if (message->type == velnor::Message::Type::Frame)
			    frames++;
	    }));

	if (!device->open())
		return fail("opening " + device->describe());
	if (!device->goOnline()) {
		const int status = fail("going online with " + device->describe());
		device->close();
		return status;
	}
	std::this_thread::sleep_for(std::chrono::seconds(seconds));
	device->goOffline();
	device->close();

	std::cout << "received " << frames << " frames from " << device->describe() << " in " << seconds << " s\n";
	return 0;
}
