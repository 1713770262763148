#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/ringbuffer.h"

#include <atomic>
#include <chrono>
#include <concurrentqueue/blockingconcurrentqueue.h>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace velnor {

struct FoundDevice;

// Base of every transport: the receive ring that the transport's read thread
// fills and the write queue that its write thread drains, with the rules for
// writing into a full queue and for waiting on received bytes.
class Driver {
public:
	struct WriteOperation {
		std::vector<uint8_t> bytes;
	};

	explicit Driver(const EventReporter& report);
	Driver(const Driver&) = delete;
	Driver& operator=(const Driver&) = delete;

	virtual ~Driver() = default;
	virtual bool open() = 0;
	// Called by writers on any thread, so it must be safe to call concurrently.
	virtual bool isOpen() = 0;
	virtual void modeChangeIncoming() {}
	virtual void awaitModeChangeComplete() {}
	virtual bool close() = 0;
	virtual std::function<void(std::vector<FoundDevice>&)> getFinder() = 0;
	virtual bool isEthernet() const { return false; }
	virtual bool enableCommunication(bool enable, bool& sendMessage);
	virtual bool writeQueueFull();
	virtual bool writeQueueAlmostFull();
	virtual bool writeInternal(const std::vector<uint8_t>& bytes);

	// Producer side of the receive ring; never waits on the consumer. A chunk
	// that does not fit is refused whole. Offering the same chunk again at once
	// is a retry; any other chunk after a refusal means the refused one is lost,
	// which is counted, reported as FailedToRead and marked in the ring as a
	// hole so that no packet is framed across it.
	bool pushRx(const uint8_t* data, size_t length);
	// For a transport whose link holds the device back while nothing is read
	// from it: hands every byte to the ring, in pieces that fit, waiting while
	// the reader makes room, so that a slow reader loses nothing. Gives up
	// only once `closing` or `disconnected` is set.
	void pushRxWaiting(const uint8_t* data, size_t length);
	// Only once the transport's threads have stopped.
	void clearBuffers();

	// What a close gives the writes queued before it (the disable and the LED
	// state that going offline just sent) to reach the device.
	static constexpr std::chrono::milliseconds CloseFlushLimit{500};

	bool waitForRx(std::function<bool()> predicate, std::chrono::milliseconds timeout);
	// Makes every waitForRx test its predicate again at once, for a reader
	// whose predicate also watches a stop flag that was just raised.
	void wakeReaders();
	bool waitForRx(size_t count, std::chrono::milliseconds timeout);
	bool readWait(std::vector<uint8_t>& into, std::chrono::milliseconds timeout, size_t count);

	bool write(const std::vector<uint8_t>& bytes);

	uint64_t droppedRxChunks() const { return droppedChunks.load(std::memory_order_relaxed); }
	uint64_t droppedRxBytes() const { return droppedBytes.load(std::memory_order_relaxed); }

protected:
	// Starts a close: writers are refused from here on, and the write thread
	// has CloseFlushLimit from now to send what was queued before.
	void beginClose();
	// While the close that beginClose started lets the write thread send.
	bool closeFlushTimeLeft() const;
	// For the write thread once it saw `closing`: hands each write queued
	// before the close to `send`, in order, until none is left, the device
	// went away, `send` fails or the close's time is up (reported: close
	// discards the rest). A `send` that fails, or gives up once the time is
	// up, says why itself.
	void sendQueuedBeforeClose(const std::function<bool(WriteOperation&)>& send);

	EventReporter report;
	size_t writeQueueLimit = 50;

public:
	// Changed only through Device::setWriteBlocks, possibly while another
	// thread writes.
	std::atomic<bool> blockOnFullQueue{true};

protected:
	moodycamel::BlockingConcurrentQueue<WriteOperation> writeQueue;

public:
	RingBuffer receiveBuffer{0x80000};

protected:
	std::condition_variable receiveSignal;
	std::mutex receiveMutex;

public:
	// Set by the transport while its close stops its threads.
	std::atomic<bool> closing{false};
	// Set by the transport when the device went away; cleared by its close.
	std::atomic<bool> disconnected{false};

private:
	// Why bytes queued now would never be sent; nothing while they would be.
	std::optional<APIEvent::Type> unsendable();
	void loseRefusedChunk();

	// Read thread only (and clearBuffers once that thread has stopped).
	bool refusalPending = false;
	size_t refusedLength = 0;
	uint64_t refusedDigest = 0;
	bool holeReported = false;

	std::atomic<uint64_t> droppedChunks{0};
	std::atomic<uint64_t> droppedBytes{0};

	// Steady-clock ticks until which a close lets the write thread send.
	std::atomic<std::chrono::steady_clock::rep> closeFlushDeadline{0};
};

} // namespace velnor
