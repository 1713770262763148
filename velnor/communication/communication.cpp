#include "velnor/communication/communication.h"

#include "velnor/api/eventmanager.h"
#include "velnor/communication/message/littleendian.h"

#include <algorithm>
#include <utility>

namespace velnor {

std::atomic<Communication::CallbackId> Communication::messageCallbackIDCounter{1};

Communication::Communication(EventReporter reporter, std::unique_ptr<Driver> driverToOwn,
                             std::function<std::unique_ptr<Packetizer>()> makePacketizer,
                             std::unique_ptr<Encoder> encoderToOwn, std::unique_ptr<Decoder> decoderToOwn)
    : packetizerFactory(std::move(makePacketizer)), encoder(std::move(encoderToOwn)), decoder(std::move(decoderToOwn)),
      driver(std::move(driverToOwn)), report(std::move(reporter)) {}

Communication::~Communication() {
	if (driver && driver->isOpen())
		close();
	joinThreads();
}

bool Communication::open() {
	std::shared_lock driverLock(driverMutex);
	if (driver->isOpen()) {
		report(APIEvent::Type::DeviceCurrentlyOpen, APIEvent::Severity::Error);
		return false;
	}
	if (!driver->open())
		return false;
	spawnThreads();
	return true;
}

bool Communication::close() {
	std::shared_lock driverLock(driverMutex);
	if (!driver->isOpen() && !driver->disconnected) {
		report(APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error);
		return false;
	}
	joinThreads();
	return driver->close();
}

bool Communication::isOpen() {
	std::shared_lock driverLock(driverMutex);
	return driver->isOpen();
}

bool Communication::isDisconnected() {
	std::shared_lock driverLock(driverMutex);
	return driver->disconnected;
}

void Communication::replaceDriver(std::unique_ptr<Driver> replacement) {
	std::unique_lock driverLock(driverMutex);
	std::swap(driver, replacement);
	driverLock.unlock();
	// `replacement` now holds the old driver, destroyed here, outside the
	// lock: a transport's destructor may wait for its threads.
}

void Communication::spawnThreads() {
	// A driver that reopened by itself after a loss leaves the old reader
	// behind; assigning over a running std::thread would end the process.
	if (readThread.joinable())
		joinThreads();
	stopping = false;
	readThread = std::thread(&Communication::readTask, this);
}

void Communication::joinThreads() {
	{
		// Stopping is raised under the pause lock, so a reader parked (or about
		// to park) sees it; clearing paused is the resume.
		std::lock_guard lock(pauseMutex);
		stopping = true;
		paused = false;
	}
	pauseSignal.notify_all();
	// The reader's wait on the driver watches `stopping` too; without this
	// wake a close would sit out the rest of that wait.
	if (driver)
		driver->wakeReaders();
	if (readThread.joinable())
		readThread.join();
}

void Communication::pauseReads() {
	std::lock_guard lock(pauseMutex);
	paused = true;
}

void Communication::resumeReads() {
	{
		std::lock_guard lock(pauseMutex);
		if (!paused)
			return;
		paused = false;
	}
	pauseSignal.notify_one();
}

bool Communication::readsArePaused() {
	std::lock_guard lock(pauseMutex);
	return paused;
}

Communication::CallbackId Communication::addMessageCallback(const std::shared_ptr<MessageCallback>& callback) {
	std::lock_guard lock(callbackMutex);
	const CallbackId id = messageCallbackIDCounter.fetch_add(1);
	callbacks.insert({id, callback});
	return id;
}

bool Communication::removeMessageCallback(CallbackId id) {
	std::lock_guard lock(callbackMutex);
	callbacks.erase(id);
	return true;
}

namespace {

// The user's own errors inside a callback stay errors, also on a thread that
// downgrades its own.
class CallbackErrorsStayErrors {
public:
	CallbackErrorsStayErrors()
	    : events(EventManager::GetInstance()), downgrading(events.isDowngradingErrorsOnCurrentThread()) {
		if (downgrading)
			events.cancelErrorDowngradingOnCurrentThread();
	}
	~CallbackErrorsStayErrors() {
		if (downgrading)
			events.downgradeErrorsOnCurrentThread();
	}
	CallbackErrorsStayErrors(const CallbackErrorsStayErrors&) = delete;
	CallbackErrorsStayErrors& operator=(const CallbackErrorsStayErrors&) = delete;

private:
	EventManager& events;
	const bool downgrading;
};

} // namespace

bool Communication::offerToCallbacks(const std::shared_ptr<Message>& message) {
	std::lock_guard lock(callbackMutex);
	return offerToCallbacksLocked(message);
}

bool Communication::offerToCallbacksLocked(const std::shared_ptr<Message>& message) {
	bool callbackThrew = false;
	for (const auto& [id, callback] : callbacks) {
		if (stopping)
			break;
		// A callback that throws must not take the read thread, and with it
		// every later message, down; the others still get the message.
		try {
			callback->callIfMatch(message);
		} catch (...) {
			callbackThrew = true;
		}
	}
	return callbackThrew;
}

void Communication::dispatchMessage(const std::shared_ptr<Message>& message) {
	bool callbackThrew = false;
	{
		CallbackErrorsStayErrors scope;
		callbackThrew = offerToCallbacks(message);
	}
	if (callbackThrew)
		report(APIEvent::Type::Unknown, APIEvent::Severity::Error);
}

void Communication::dispatchPackets(const std::vector<std::shared_ptr<Packet>>& packets) {
	// The locks are taken a slice at a time: often enough that a registration
	// waits for a few dozen messages at most.
	constexpr size_t slice = 64;
	for (size_t first = 0; first < packets.size(); first += slice) {
		const size_t end = std::min(packets.size(), first + slice);
		size_t messagesWithAThrow = 0;
		{
			std::scoped_lock lock(callbackMutex, decoderMutex);
			for (size_t i = first; i < end; i++) {
				// Decoded outside the callbacks' scope, so that the decoder's
				// own errors are downgraded like the rest of the thread's.
				std::shared_ptr<Message> message;
				if (!decoder->decode(message, packets[i]))
					continue;
				CallbackErrorsStayErrors scope;
				messagesWithAThrow += offerToCallbacksLocked(message) ? 1 : 0;
				// Released before the next packet is decoded, so that the next
				// message takes the memory this one leaves.
			}
		}
		for (; messagesWithAThrow > 0; messagesWithAThrow--)
			report(APIEvent::Type::Unknown, APIEvent::Severity::Error);
	}
}

bool Communication::handleInput(Packetizer& framer) {
	// A full buffer holds thousands of bus records; framed all at
	// once, they would outnumber the packets kept for reuse and be allocated
	// anew, and be cold in the cache by the time they are decoded.
	constexpr size_t PacketsPerBatch = 256;
	if (framer.input(driver->receiveBuffer, PacketsPerBatch))
		dispatchPackets(framer.output());
	return !framer.stoppedAtMost();
}

void Communication::readTask() {
	EventManager::GetInstance().downgradeErrorsOnCurrentThread();
	RingBuffer& received = driver->receiveBuffer;
	// Bytes of a packet that has not fully arrived stay in the ring, so
	// "something is held" would wake the reader at once, again and again,
	// until the rest comes. It waits instead for bytes written after the
	// packetizer last looked: bytes consumed plus bytes held is the producer's
	// position, and only this thread moves the consumed count.
	uint64_t looked = received.consumed();
	bool framedAll = true;
	while (!stopping) {
		if (paused) {
			std::unique_lock lock(pauseMutex);
			pauseSignal.wait(lock, [this] { return !paused || stopping; });
			continue;
		}
		// After a full batch the rest of what was there is framed without
		// waiting for more.
		if (framedAll) {
			const auto newBytes = [&] {
				const size_t held = received.size();
				return stopping || (held >= wakeThreshold && received.consumed() + held > looked);
			};
			if (!driver->waitForRx(newBytes, wakeTimeout))
				continue;
			if (paused || stopping)
				continue;
			looked = received.consumed() + received.size();
		}
		framedAll = handleInput(*packetizer);
	}
}

bool Communication::sendPacket(std::vector<uint8_t>& bytes) {
	std::shared_lock driverLock(driverMutex);
	return driver->write(bytes);
}

bool Communication::sendCommand(Command command, bool boolean) {
	return sendCommand(command, std::vector<uint8_t>{static_cast<uint8_t>(boolean ? 1 : 0)});
}

bool Communication::sendCommand(Command command, std::vector<uint8_t> arguments) {
	std::vector<uint8_t> out;
	if (!encoder->encode(*packetizer, out, command, std::move(arguments)))
		return false;
	return sendPacket(out);
}

bool Communication::sendCommand(ExtendedCommand command, std::vector<uint8_t> arguments) {
	if (arguments.size() > 0xFFFF)
		return false;
	const auto id = static_cast<uint16_t>(command);
	const auto length = static_cast<uint16_t>(arguments.size());
	std::vector<uint8_t> body;
	body.reserve(4 + arguments.size());
	littleendian::Append(body, id);
	littleendian::Append(body, length);
	body.insert(body.end(), arguments.begin(), arguments.end());
	return sendCommand(Command::ExtendedCommand, std::move(body));
}

} // namespace velnor
