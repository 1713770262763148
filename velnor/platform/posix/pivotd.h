#pragma once

// The transport to devices that the device-sharing daemon holds on this
// machine. Discovery, opening, closing and the daemon-wide count of clients
// with network communication enabled are text requests in UDP datagrams; the
// device's own byte stream runs unchanged over one TCP connection.

#include "velnor/communication/driver.h"
#include "velnor/device/founddevice.h"
#include "velnor/device/teskdevice.h"
#include "velnor/platform/posix/filedescriptor.h"
#include "velnor/platform/posix/pivotdexchange.h"
#include "velnor/platform/posix/pivotdprotocol.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velnor {

class Pivotd : public Driver {
public:
	// Both socket buffers of the data connection.
	static constexpr int SocketBufferSize = 4 * 1024 * 1024;
	static constexpr size_t ReceiveChunkSize = 2 * 1024 * 1024;

	// Unset "LIBVELNOR_USE_PIVOTD", or a value beginning with 1.
	static bool Enabled();
	// Appends one record per device that the daemon lists.
	static void Find(std::vector<FoundDevice>& found);

	Pivotd(const EventReporter& report, teskdevice_t& device, const Address& endpoint);
	~Pivotd() override;

	bool open() override;
	bool isOpen() override { return opened.load(); }
	bool close() override;
	std::function<void(std::vector<FoundDevice>&)> getFinder() override;
	// A disable that the daemon cannot count (it does not answer, or refuses
	// its lock) reports why and still lets the device's disable go: true,
	// with sendMsg set.
	bool enableCommunication(bool enable, bool& sendMsg) override;
	// The write thread's body below would hide it otherwise.
	using Driver::write;

private:
	// Kept as every transport keeps its device's identity; the daemon names
	// the device by its control endpoint, so nothing here reads it.
	[[maybe_unused]] teskdevice_t& device;
	std::thread writeThread;
	std::thread readThread;
	// Serialises the exchanges of open, close and enableCommunication, so
	// that one never takes the other's reply.
	std::mutex controlMutex;
	PivotdSocket control;
	std::atomic<bool> opened{false};
	bool communicationEnabled = false;
	FileDescriptor dataSocket;

	// Bodies of the read and write threads.
	void read();
	void write();
	// Hands received bytes to the ring, in pieces that fit, waiting for room.
	void pushAll(const uint8_t* bytes, size_t length);
	enum class SendResult {
		Sent,
		Failed,   // the connection failed
		GaveUp,   // closing, and the daemon took nothing more within the close's limit
	};
	SendResult sendAll(const std::vector<uint8_t>& bytes);
	void stopThreads();
	// The load-decide-store of the daemon's com count; the caller holds
	// controlMutex. A disable's exchanges share one deadline.
	bool updateComCount(bool enable, bool& sendMsg);
};

} // namespace velnor
