#include "velnor/communication/driver.h"

#include <algorithm>
#include <thread>

namespace velnor {

namespace {

// Tells a retry of a refused chunk from a new chunk without keeping a copy.
uint64_t DigestOf(const uint8_t* data, size_t length) {
	uint64_t hash = 0xcbf29ce484222325;
	for (size_t i = 0; i < length; ++i)
		hash = (hash ^ data[i]) * 0x100000001b3;
	return hash;
}

} // namespace

Driver::Driver(const EventReporter& report) : report(report) {}

bool Driver::enableCommunication(bool, bool& sendMessage) {
	sendMessage = true;
	return true;
}

bool Driver::writeQueueFull() {
	return writeQueue.size_approx() > writeQueueLimit;
}

bool Driver::writeQueueAlmostFull() {
	return writeQueue.size_approx() > (writeQueueLimit * 3) / 4;
}

bool Driver::writeInternal(const std::vector<uint8_t>& bytes) {
	return writeQueue.enqueue(WriteOperation{bytes});
}

std::optional<APIEvent::Type> Driver::unsendable() {
	if (!isOpen())
		return APIEvent::Type::DeviceCurrentlyClosed;
	// The write thread has ended or is ending.
	if (disconnected || closing)
		return APIEvent::Type::FailedToWrite;
	return std::nullopt;
}

bool Driver::write(const std::vector<uint8_t>& bytes) {
	using namespace std::chrono_literals;
	if (const auto reason = unsendable()) {
		report(*reason, APIEvent::Severity::Error);
		return false;
	}
	if (writeQueueFull()) {
		if (!blockOnFullQueue) {
			report(APIEvent::Type::TransmitBufferFull, APIEvent::Severity::Error);
			return false;
		}
		// A close can set and clear `closing` within one 10 ms sleep, so the
		// transport going closed ends the wait as well; otherwise a writer
		// could wait for ever on a queue that nobody drains any more.
		while (writeQueueAlmostFull() && !unsendable())
			std::this_thread::sleep_for(10ms);
		// A writer that waited through a close or a loss hears of it as one
		// that came after it.
		if (const auto reason = unsendable()) {
			report(*reason, APIEvent::Severity::Error);
			return false;
		}
	}
	if (!writeInternal(bytes)) {
		report(APIEvent::Type::Unknown, APIEvent::Severity::Error);
		return false;
	}
	return true;
}

void Driver::wakeReaders() {
	// Taking the mutex orders the change with a waiter's predicate test: the
	// waiter either sees the new bytes or is already waiting for this notify.
	{ std::lock_guard lock(receiveMutex); }
	receiveSignal.notify_all();
}

void Driver::loseRefusedChunk() {
	refusalPending = false;
	droppedChunks.fetch_add(1, std::memory_order_relaxed);
	droppedBytes.fetch_add(refusedLength, std::memory_order_relaxed);
	receiveBuffer.markHole();
	// One event per hole, however many chunks fell into it. A warning: this
	// runs on the transport's read thread, where an error would only become
	// that thread's last error and reach nobody.
	if (!holeReported) {
		holeReported = true;
		report(APIEvent::Type::FailedToRead, APIEvent::Severity::Warning);
	}
}

bool Driver::pushRx(const uint8_t* data, size_t length) {
	if (refusalPending && (length != refusedLength || DigestOf(data, length) != refusedDigest))
		loseRefusedChunk();
	const bool accepted = receiveBuffer.write(data, length);
	if (accepted) {
		refusalPending = false;
		holeReported = false;
	} else if (!refusalPending) {
		refusalPending = true;
		refusedLength = length;
		refusedDigest = DigestOf(data, length);
	}
	wakeReaders();
	return accepted;
}

void Driver::pushRxWaiting(const uint8_t* data, size_t length) {
	using namespace std::chrono_literals;
	constexpr auto roomPause = 200us;
	while (length > 0) {
		size_t room;
		while ((room = receiveBuffer.capacity() - receiveBuffer.size()) == 0) {
			if (closing || disconnected)
				return;
			std::this_thread::sleep_for(roomPause);
		}
		const size_t piece = std::min(room, length);
		// Only the calling thread fills the ring, so the piece fits; should it
		// not, the very same piece is offered again, which the ring takes as a
		// retry and not as a loss.
		while (!pushRx(data, piece)) {
			if (closing || disconnected)
				return;
			std::this_thread::sleep_for(roomPause);
		}
		data += piece;
		length -= piece;
	}
}

void Driver::clearBuffers() {
	if (refusalPending)
		loseRefusedChunk();
	holeReported = false;
	receiveBuffer.clear();
	// What the transport pushes next does not follow on from what was there.
	receiveBuffer.markHole();
	wakeReaders();
	WriteOperation discarded;
	while (writeQueue.try_dequeue(discarded)) {
	}
}

void Driver::beginClose() {
	closeFlushDeadline = (std::chrono::steady_clock::now() + CloseFlushLimit).time_since_epoch().count();
	closing = true;
}

bool Driver::closeFlushTimeLeft() const {
	return std::chrono::steady_clock::now().time_since_epoch().count() < closeFlushDeadline;
}

void Driver::sendQueuedBeforeClose(const std::function<bool(WriteOperation&)>& send) {
	WriteOperation operation;
	while (!disconnected && writeQueue.try_dequeue(operation)) {
		// A transport's wake-up of its write thread carries nothing to lose.
		if (operation.bytes.empty())
			continue;
		// Close discards the rest. A warning: this runs on the write thread,
		// where an error would only become that thread's last error.
		if (!closeFlushTimeLeft()) {
			report(APIEvent::Type::FailedToWrite, APIEvent::Severity::Warning);
			return;
		}
		if (!send(operation))
			return;
	}
}

bool Driver::waitForRx(std::function<bool()> predicate, std::chrono::milliseconds timeout) {
	std::unique_lock lock(receiveMutex);
	return receiveSignal.wait_for(lock, timeout, predicate);
}

bool Driver::waitForRx(size_t count, std::chrono::milliseconds timeout) {
	return waitForRx([this, count] { return receiveBuffer.size() >= count; }, timeout);
}

bool Driver::readWait(std::vector<uint8_t>& into, std::chrono::milliseconds timeout, size_t count) {
	waitForRx(count, timeout);
	const size_t held = receiveBuffer.size();
	into.resize(held);
	if (held == 0)
		return false;
	receiveBuffer.read(into.data(), 0, held);
	receiveBuffer.pop(held);
	return true;
}

} // namespace velnor
