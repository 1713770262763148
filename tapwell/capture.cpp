#include "tapwell/capture.h"

#include "tapwell/capturestream.h"
#include "tapwell/fifooutput.h"
#include "tapwell/interfaces.h"
#include "tapwell/stopsignals.h"
#include "velnor/api/eventmanager.h"
#include "velnor/communication/message/messagecallback.h"

#include <cstdio>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Wireshark opens its end right after starting the capture; a reader that
// has not come by then is not coming.
constexpr auto reader_wait = 60s;
// How often the wait looks at the device, for losses that raise no event.
constexpr auto device_check_interval = 100ms;
// A block still held back by the reader when the capture ends gets this long.
constexpr auto final_write_grace = 500ms;
// After a loss, the read thread still frames and dispatches what had arrived;
// that is done once neither a byte was consumed nor a frame written for
// `drain_quiet`.
constexpr auto drain_quiet = 150ms;
constexpr auto drain_limit = 3s;

void fail(const std::string& text) {
	spdlog::error("{}", text);
	std::fprintf(stderr, "tapwell: %s\n", text.c_str());
}

std::string last_error_text() {
	return velnor::EventManager::GetInstance().getLastError().describe();
}

// Lets the communication read thread dispatch the frames whose bytes arrived
// before the device was lost. An empty ring is not enough: the packets last
// taken from it may still be on their way to the stream.
void drain_received(velnor::Device& device, const capture_stream& stream) {
	if (!device.com || !device.com->driver)
		return;
	const auto& ring = device.com->driver->receiveBuffer;
	const auto progress = [&] { return std::pair(ring.consumed(), stream.frames_written()); };
	const auto limit = std::chrono::steady_clock::now() + drain_limit;
	auto last = progress();
	auto quiet_since = std::chrono::steady_clock::now();
	while (std::chrono::steady_clock::now() < limit) {
		std::this_thread::sleep_for(10ms);
		const auto now = std::chrono::steady_clock::now();
		if (const auto current = progress(); current != last) {
			last = current;
			quiet_since = now;
		} else if (now - quiet_since >= drain_quiet) {
			break; // what is left in the ring, if anything, is not a whole packet
		}
	}
}

} // namespace

void capture_stop::request() {
	{
		std::lock_guard lock(m);
		terminate = true;
	}
	cv.notify_all();
}

void capture_stop::reader_gone() {
	request();
}

void capture_stop::device_lost() {
	{
		std::lock_guard lock(m);
		gone = true;
	}
	cv.notify_all();
}

bool capture_stop::requested() const {
	std::lock_guard lock(m);
	return terminate;
}

bool capture_stop::lost() const {
	std::lock_guard lock(m);
	return gone;
}

bool capture_stop::wait_for(std::chrono::milliseconds timeout) {
	std::unique_lock lock(m);
	return cv.wait_for(lock, timeout, [this] { return terminate || gone; });
}

bool capture_device(const std::shared_ptr<velnor::Device>& device, const network_selection& networks,
                    const std::string& fifo_path, const std::shared_ptr<capture_stop>& stop) {
	const std::string name = device->describe();

	spdlog::trace("opening pipe");
	auto fifo = std::make_shared<fifo_output>();
	switch (fifo->open(
	    fifo_path, [&stop] { return stop->requested(); }, reader_wait)) {
		case fifo_output::open_result::opened:
			break;
		case fifo_output::open_result::stopped:
			spdlog::trace("closing");
			return true;
		case fifo_output::open_result::failed:
			fail(fmt::format("cannot open the FIFO {:?}: {}", fifo_path, fifo->error()));
			return false;
	}

	// The stream and the FIFO belong to the message callback, which stays
	// registered on the device's communication object after this returns.
	auto stream = std::make_shared<capture_stream>(
	    networks, [fifo](const uint8_t* data, size_t size) { return fifo->write(data, size); },
	    [stop] { stop->reader_gone(); });
	stream->write_section(name);
	stream->announce(device->supportedRXNetworks);

	device->com->addMessageCallback(std::make_shared<velnor::MessageCallback>(
	    velnor::MessageFilter(),
	    [stream](std::shared_ptr<velnor::Message> message) { stream->write_message(message); }));
	auto& events = velnor::EventManager::GetInstance();
	const int lost_callback = events.addEventCallback(
	    velnor::EventCallback([stop](std::shared_ptr<velnor::APIEvent>) { stop->device_lost(); },
	                          velnor::EventFilter(device.get(), velnor::APIEvent::Type::DeviceDisconnected)));

	const auto end_stream = [&] {
		spdlog::trace("closing");
		fifo->give_up_after(final_write_grace);
		stream->close();
		fifo->close();
		events.removeEventCallback(lost_callback);
	};

	if (stop->requested()) {
		end_stream();
		return true;
	}
	if (!device->open()) {
		const std::string reason = last_error_text();
		end_stream();
		fail(fmt::format("cannot open {:?}: {}", name, reason));
		return false;
	}
	if (stop->requested()) {
		end_stream();
		device->close();
		return true;
	}
	if (!device->goOnline()) {
		const std::string reason = last_error_text();
		end_stream();
		device->goOffline();
		device->close();
		fail(fmt::format("{:?} does not go online: {}", name, reason));
		return false;
	}

	while (!stop->wait_for(device_check_interval)) {
		// A transport that loses its connection says so only by its state.
		if (device->isDisconnected() || !device->isOpen())
			stop->device_lost();
	}

	if (stop->lost() && !stop->requested()) {
		drain_received(*device, *stream);
		end_stream();
		device->close();
		fail(fmt::format("{:?} was lost during the capture; {} frames were captured", name, stream->frames_written()));
		return false;
	}
	end_stream();
	device->goOffline();
	device->close();
	return true;
}

bool capture(const std::string& serial, const network_selection& networks, const std::string& fifo) {
	// Installed first, so that a stop during the search or while the device
	// opens still ends the run cleanly.
	auto stop = std::make_shared<capture_stop>();
	stop_signals::set_handler([stop] { stop->request(); });

	const auto device = find_device(serial);
	if (!device) {
		spdlog::error("no libvelnor capture device found");
		std::fprintf(stderr, "tapwell: no device with serial number %s found\n", fmt::format("{:?}", serial).c_str());
		return false;
	}
	if (stop->requested())
		return true;
	return capture_device(device, networks, fifo, stop);
}
