#pragma once

// A transport whose other end is a SimulatedDevice in the same process, so
// that the library's communication object and device object can be run
// against the simulator. Writes go through the driver's write queue and a
// write thread of its own into SimulatedDevice::receiveFromHost; the device's
// output goes into the receive ring through pushRx. When the ring is full the
// device's sending thread waits (up to `rxWaitLimit`) and offers the same
// chunk again, so a slow reader slows the device down instead of losing
// bytes; a chunk still refused after that is lost and the driver counts it.

#include "test/doubles/simulateddevice.h"
#include "velnor/communication/driver.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace velnor::sim {

class SimulatedDriver : public Driver {
public:
	SimulatedDriver(const EventReporter& report, std::shared_ptr<SimulatedDevice> device);
	~SimulatedDriver() override;

	// Connects to the device; what the device sent while the port was closed
	// is gone, as on a real link. Fails when `refuseOpen` is set.
	bool open() override;
	bool isOpen() override { return opened.load(); }
	// Delivers the writes still queued, then disconnects from the device.
	bool close() override;
	// The simulated device is reached only through this driver; its finder
	// reports nothing.
	std::function<void(std::vector<FoundDevice>&)> getFinder() override;

	// The device goes away as if unplugged: the driver reports itself
	// disconnected, the device's output is dropped and writes reach nothing.
	void unplug();

	const std::shared_ptr<SimulatedDevice>& device() const { return simulated; }
	// Chunks the device had to hold back because the receive ring was full.
	size_t rxWaits() const { return waits.load(); }

	// From now on the device's output reaches the host in pieces of 1 to
	// `maxPiece` bytes, cut at places drawn from `seed`, as a link that
	// splits packets anywhere; 0 hands every chunk over whole again.
	void splitDeliveries(size_t maxPiece, uint32_t seed = 1);

	std::atomic<bool> refuseOpen{false};
	std::chrono::milliseconds rxWaitLimit{2000};

private:
	std::shared_ptr<SimulatedDevice> simulated;
	std::atomic<bool> opened{false};
	std::atomic<bool> connected{false};
	std::atomic<bool> stopWriter{false};
	std::atomic<size_t> waits{0};
	std::thread writer;
	std::mutex splitMutex;
	size_t splitMaxPiece = 0;
	std::minstd_rand splitPlaces;

	void runWriter();
	void deliverToHost(const std::vector<uint8_t>& bytes);
	void deliverPiece(const uint8_t* bytes, size_t size);
	void disconnectOutput();
};

} // namespace velnor::sim
