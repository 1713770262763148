#pragma once

// RawEthernetDevice: a SimulatedDevice at the far end of an Ethernet link, as
// a device attached to one of the host's interfaces. It opens a packet socket
// on its own interface (the other end of a veth pair, in tests) and speaks
// the raw-Ethernet carrier from the device's side:
//
//   host to device  EtherType 0xCAB1, to this device's MAC or broadcast; the
//                   pieces of a transfer are joined and the bytes handed to
//                   SimulatedDevice::receiveFromHost
//   device to host  EtherType 0xCAB2, from this device's MAC to the host that
//                   last spoke to it, the device's output cut into pieces of
//                   at most 1490 payload bytes under one packet number
//
// Its carrier code is written from the frame layout alone and shares nothing
// with the library's, so that a mistake on one side cannot hide the same
// mistake on the other. A discovery request is answered like any serial-number
// request, by the simulated device.
//
// Threads: one receiving thread; the device's output is sent on whatever
// thread produces it. Every public function may be called from any thread.

#include "test/doubles/simulateddevice.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velnor::sim {

class RawEthernetDevice {
public:
	using MAC = std::array<uint8_t, 6>;

	static constexpr size_t MaxPiece = 1490;

	RawEthernetDevice(std::string interfaceName, MAC deviceMac, std::shared_ptr<SimulatedDevice> device);
	~RawEthernetDevice();
	RawEthernetDevice(const RawEthernetDevice&) = delete;
	RawEthernetDevice& operator=(const RawEthernetDevice&) = delete;

	// False when no packet socket can be opened on the interface.
	bool start();
	void stop();

	const std::shared_ptr<SimulatedDevice>& device() const { return simulated; }
	// Every carrier frame addressed to this device, as it came (padding
	// included), in order.
	std::vector<std::vector<uint8_t>> framesFromHost() const;
	bool waitForFramesFromHost(size_t count, std::chrono::milliseconds timeout) const;
	void clearFramesFromHost();
	size_t framesToHost() const { return sentFrames.load(); }
	// The source of the last host frame; the device answers there.
	std::optional<MAC> host() const;
	// The receiving thread saw its interface go away.
	bool linkLost() const { return lost.load(); }

private:
	void receive();
	void onFrame(const uint8_t* frame, size_t size);
	void sendToHost(const std::vector<uint8_t>& bytes);

	std::string interfaceName;
	MAC mac;
	std::shared_ptr<SimulatedDevice> simulated;
	int socketFd = -1;
	int interfaceIndex = 0;
	std::thread receiver;
	std::atomic<bool> stopping{false};
	std::atomic<bool> lost{false};
	std::atomic<size_t> sentFrames{0};

	mutable std::mutex mutex;
	mutable std::condition_variable changed;
	std::vector<std::vector<uint8_t>> fromHost;
	std::optional<MAC> hostMac;

	// Receiving thread only.
	bool joining = false;
	uint16_t joiningNumber = 0;
	std::vector<uint8_t> joined;

	std::mutex sendMutex;
	uint16_t nextNumber = 0;
};

} // namespace velnor::sim
