#include "test/doubles/simulateddriver.h"

#include <algorithm>

namespace velnor::sim {

namespace {

constexpr auto WriterWake = std::chrono::milliseconds(20);
constexpr auto RxRetryPause = std::chrono::microseconds(200);

} // namespace

SimulatedDriver::SimulatedDriver(const EventReporter& report, std::shared_ptr<SimulatedDevice> device)
    : Driver(report), simulated(std::move(device)) {}

SimulatedDriver::~SimulatedDriver() {
	if (opened || writer.joinable())
		close();
}

bool SimulatedDriver::open() {
	if (refuseOpen || opened) {
		report(APIEvent::Type::DriverFailedToOpen, APIEvent::Severity::Error);
		return false;
	}
	simulated->takeOutput();
	connected = true;
	simulated->setOutput([this](const std::vector<uint8_t>& bytes) { deliverToHost(bytes); });
	stopWriter = false;
	opened = true;
	writer = std::thread([this] { runWriter(); });
	return true;
}

bool SimulatedDriver::close() {
	if (!opened && !writer.joinable())
		return false;
	closing = true;
	opened = false;
	stopWriter = true;
	if (writer.joinable())
		writer.join();
	disconnectOutput();
	clearBuffers();
	disconnected = false;
	closing = false;
	return true;
}

std::function<void(std::vector<FoundDevice>&)> SimulatedDriver::getFinder() {
	return [](std::vector<FoundDevice>&) {};
}

void SimulatedDriver::unplug() {
	disconnected = true;
	disconnectOutput();
}

void SimulatedDriver::disconnectOutput() {
	// Cleared first so that a delivery waiting for room in the ring gives up
	// and the device's output lock is released for setOutput.
	connected = false;
	simulated->setOutput(nullptr);
}

void SimulatedDriver::runWriter() {
	WriteOperation operation;
	// After a stop request the queue is still drained, so that what the host
	// wrote before closing (the offline command) reaches the device.
	while (true) {
		if (writeQueue.wait_dequeue_timed(operation, WriterWake)) {
			if (connected)
				simulated->receiveFromHost(operation.bytes);
			continue;
		}
		if (stopWriter)
			return;
	}
}

void SimulatedDriver::splitDeliveries(size_t maxPiece, uint32_t seed) {
	std::lock_guard lock(splitMutex);
	splitMaxPiece = maxPiece;
	splitPlaces.seed(seed);
}

void SimulatedDriver::deliverToHost(const std::vector<uint8_t>& bytes) {
	std::unique_lock lock(splitMutex);
	if (splitMaxPiece == 0) {
		lock.unlock();
		deliverPiece(bytes.data(), bytes.size());
		return;
	}
	size_t at = 0;
	while (at < bytes.size()) {
		const size_t piece =
		    std::min(bytes.size() - at, std::uniform_int_distribution<size_t>(1, splitMaxPiece)(splitPlaces));
		deliverPiece(bytes.data() + at, piece);
		at += piece;
		// Gives the reader a chance to look at the stream between pieces.
		std::this_thread::yield();
	}
}

void SimulatedDriver::deliverPiece(const uint8_t* bytes, size_t size) {
	if (!connected)
		return;
	if (pushRx(bytes, size))
		return;
	waits++;
	const auto deadline = std::chrono::steady_clock::now() + rxWaitLimit;
	while (!pushRx(bytes, size)) {
		// Giving up leaves the chunk refused; the next chunk makes the driver
		// count it as lost and mark the gap.
		if (!connected || closing || std::chrono::steady_clock::now() >= deadline)
			return;
		std::this_thread::sleep_for(RxRetryPause);
	}
}

} // namespace velnor::sim
