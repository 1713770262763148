#include "tapwell/capture.h"

#include "tapwell/capturestream.h"
#include "tapwell/fifooutput.h"
#include "tapwell/fifowriter.h"
#include "tapwell/interfaces.h"
#include "tapwell/stopsignals.h"
#include "velnor/api/eventmanager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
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
// Blocks waiting for a reader that stalls: a pause of many seconds at a high
// frame rate fits; past it frames are dropped and counted.
constexpr size_t output_queue_limit = 32 * 1024 * 1024;
// Blocks still held back by the reader when the capture ends get this long.
constexpr auto final_write_grace = 500ms;
// After a loss, the read thread still frames and dispatches what had arrived;
// that is done once neither a byte was consumed nor a frame written for
// `drain_quiet`.
constexpr auto drain_quiet = 150ms;
constexpr auto drain_limit = 3s;
// A stop gets this long for everything that follows it (the search or the
// open in progress, going offline, closing); a daemon that answers slowly
// cannot hold the run longer. The output is whole and closed by then.
constexpr auto stop_deadline = 3s;

void fail(const std::string& text) {
	spdlog::error("{}", text);
	std::fprintf(stderr, "tapwell: %s\n", text.c_str());
}

std::string last_error_text() {
	return velnor::EventManager::GetInstance().getLastError().describe();
}

// The last line of a capture that had to drop frames; said once, by the stop
// or by the watchdog that cuts it short.
void report_drops(const capture_stream& stream, std::atomic<bool>& reported) {
	if (const uint64_t dropped = stream.frames_dropped(); dropped != 0 && !reported.exchange(true))
		fail(fmt::format("{} frames were dropped because the reader did not keep up; {} frames were captured", dropped,
		                 stream.frames_written()));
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

// Ends a run whose stop takes longer than `stop_deadline`: the output is
// ended first, then the process exits as a stopped capture does.
class stop_watchdog {
public:
	explicit stop_watchdog(std::shared_ptr<capture_stop> stop)
	    : stop(std::move(stop)), thread([this] { watch(); }) {}
	~stop_watchdog() {
		{
			std::lock_guard lock(m);
			done = true;
		}
		cv.notify_all();
		thread.join();
	}
	stop_watchdog(const stop_watchdog&) = delete;
	stop_watchdog& operator=(const stop_watchdog&) = delete;

	void set_output_end(std::function<void()> end) {
		std::lock_guard lock(m);
		end_output = std::move(end);
	}

private:
	void watch() {
		while (!stop->wait_for_request(100ms)) {
			std::lock_guard lock(m);
			if (done)
				return;
		}
		std::unique_lock lock(m);
		if (cv.wait_for(lock, stop_deadline, [this] { return done; }))
			return;
		spdlog::warn("the device did not go offline and close within {} s of the stop; exiting",
		             std::chrono::duration_cast<std::chrono::seconds>(stop_deadline).count());
		if (end_output)
			end_output();
		spdlog::default_logger()->flush();
		std::fflush(stderr);
		std::_Exit(0);
	}

	const std::shared_ptr<capture_stop> stop;
	std::mutex m;
	std::condition_variable cv;
	bool done = false;
	std::function<void()> end_output;
	std::thread thread;
};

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

void capture_stop::output_failed(const std::string& cause) {
	{
		std::lock_guard lock(m);
		if (!failure)
			failure = cause;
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

std::optional<std::string> capture_stop::output_failure() const {
	std::lock_guard lock(m);
	return failure;
}

bool capture_stop::wait_for(std::chrono::milliseconds timeout) {
	std::unique_lock lock(m);
	return cv.wait_for(lock, timeout, [this] { return terminate || gone || failure; });
}

bool capture_stop::wait_for_request(std::chrono::milliseconds timeout) {
	std::unique_lock lock(m);
	return cv.wait_for(lock, timeout, [this] { return terminate; });
}

bool capture_device(const std::shared_ptr<velnor::Device>& device, const network_selection& networks,
                    const std::string& fifo_path, const std::shared_ptr<capture_stop>& stop,
                    const std::function<void(std::function<void()>)>& on_output) {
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

	auto writer = std::make_shared<fifo_writer>(
	    output_queue_limit, [fifo](iovec* pieces, size_t count) { return fifo->write(pieces, count); },
	    [fifo] { return fifo->error(); },
	    [stop](const fifo_writer::ending& end) {
		    if (end.why == fifo_output::write_result::reader_gone)
			    stop->reader_gone();
		    else
			    stop->output_failed(end.error);
	    });
	// The stream and the writer belong to the message callback, which stays
	// registered on the device's communication object after this returns.
	auto stream = std::make_shared<capture_stream>(
	    networks, [writer](const uint8_t* data, size_t size) { return writer->push(data, size); });

	auto& events = velnor::EventManager::GetInstance();
	int lost_callback = 0;
	const auto drops_reported = std::make_shared<std::atomic<bool>>(false);
	// Ends the output: what was queued is written (a stalled reader gets
	// `final_write_grace`), then the FIFO is closed. Any thread, any number of
	// times.
	const auto ending = std::make_shared<std::mutex>();
	const auto end_output = [stream, writer, fifo, ending] {
		// The main thread and the stop's watchdog may both end it.
		std::lock_guard lock(*ending);
		stream->close();
		fifo->give_up_after(final_write_grace);
		writer->finish();
		fifo->close();
	};
	if (on_output) {
		on_output([end_output, stream, drops_reported] {
			end_output();
			report_drops(*stream, *drops_reported);
		});
	}
	const auto end_stream = [&] {
		spdlog::trace("closing");
		end_output();
		if (lost_callback != 0)
			events.removeEventCallback(lost_callback);
	};

	stream->write_section(name);
	stream->announce(device->supportedRXNetworks);

	device->com->addMessageCallback(capture_stream::callback(stream));
	lost_callback = events.addEventCallback(
	    velnor::EventCallback([stop](std::shared_ptr<velnor::APIEvent>) { stop->device_lost(); },
	                          velnor::EventFilter(device.get(), velnor::APIEvent::Type::DeviceDisconnected)));

	if (stop->requested()) {
		end_stream();
		return true;
	}
	if (!device->open()) {
		const std::string reason = last_error_text();
		end_stream();
		// A stop that came while the device opened is why it did not.
		if (stop->requested())
			return true;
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
		if (stop->requested())
			return true;
		fail(fmt::format("{:?} does not go online: {}", name, reason));
		return false;
	}

	while (!stop->wait_for(device_check_interval)) {
		// A transport that loses its connection says so only by its state.
		if (device->isDisconnected() || !device->isOpen())
			stop->device_lost();
	}

	if (const auto failure = stop->output_failure(); failure && !stop->requested()) {
		end_stream();
		device->goOffline();
		device->close();
		fail(fmt::format("cannot write to {:?}: {}; {} frames were captured", fifo_path, *failure,
		                 stream->frames_written()));
		return false;
	}
	if (stop->lost() && !stop->requested()) {
		drain_received(*device, *stream);
		end_stream();
		device->close();
		std::string text =
		    fmt::format("{:?} was lost during the capture; {} frames were captured", name, stream->frames_written());
		if (const uint64_t dropped = stream->frames_dropped(); dropped != 0)
			text += fmt::format(", {} dropped because the reader did not keep up", dropped);
		fail(text);
		return false;
	}
	end_stream();
	report_drops(*stream, *drops_reported);
	device->goOffline();
	device->close();
	return true;
}

bool capture(const std::string& serial, const network_selection& networks, const std::string& fifo) {
	// Installed first, so that a stop during the search or while the device
	// opens still ends the run cleanly.
	auto stop = std::make_shared<capture_stop>();
	stop_signals::set_handler([stop] { stop->request(); });
	stop_watchdog watchdog(stop);

	const device_search search = search_devices();
	const auto device = find_device(serial, search.devices);
	if (stop->requested())
		return true;
	if (!device) {
		spdlog::error("no libvelnor capture device found");
		std::fprintf(stderr, "tapwell: no device with serial number %s found: %s\n",
		             fmt::format("{:?}", serial).c_str(), search_outcome(search).c_str());
		return false;
	}
	return capture_device(device, networks, fifo, stop,
	                      [&watchdog](std::function<void()> end) { watchdog.set_output_end(std::move(end)); });
}
