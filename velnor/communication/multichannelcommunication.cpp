#include "velnor/communication/multichannelcommunication.h"

#include "velnor/api/eventmanager.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/teskreadmemorysdmessage.h"

#include <utility>

namespace velnor {

namespace {

using namespace std::chrono_literals;

constexpr auto DriverWait = 100ms;
// How long a waiting thread sleeps before it looks at the stop flag again.
constexpr auto StopCheck = 20ms;
constexpr size_t MaxRecordLength = 0xFFFF;

std::optional<size_t> ChannelOf(uint8_t type) {
	switch (type) {
		case ChannelRecordSplitter::ChannelData0:
			return 0;
		case ChannelRecordSplitter::ChannelData1:
			return 1;
		case ChannelRecordSplitter::ChannelData2:
			return 2;
		default:
			return std::nullopt;
	}
}

// How many of the bytes held come before the first hole among them.
size_t BytesBeforeHole(RingBuffer& ring) {
	const size_t held = ring.size();
	if (!ring.holeWithin(held))
		return held;
	// No hole lies within the first `low` bytes; one lies within the first `high`.
	size_t low = 1;
	size_t high = held;
	while (high - low > 1) {
		const size_t middle = low + (high - low) / 2;
		if (ring.holeWithin(middle))
			high = middle;
		else
			low = middle;
	}
	return low;
}

// Raised on the demultiplexer thread, which has no device to name.
void ReportLostBytes() {
	EventManager::GetInstance().add(APIEvent(APIEvent::Type::FailedToRead, APIEvent::Severity::Error));
}

} // namespace

MultiChannelCommunication::MultiChannelCommunication(EventReporter reporter, std::unique_ptr<Driver> driverToOwn,
                                                     std::function<std::unique_ptr<Packetizer>()> makePacketizer,
                                                     std::unique_ptr<Encoder> encoderToOwn,
                                                     std::unique_ptr<Decoder> decoderToOwn, size_t channels)
    : Communication(std::move(reporter), std::move(driverToOwn), std::move(makePacketizer), std::move(encoderToOwn),
                    std::move(decoderToOwn)),
      channelCount(channels), channelThreads(channels), channelQueues(channels) {}

MultiChannelCommunication::~MultiChannelCommunication() {
	if (driver && driver->isOpen())
		close();
	joinThreads();
}

void MultiChannelCommunication::spawnThreads() {
	if (demultiplexThread.joinable())
		joinThreads();
	stopping = false;
	splitter.reset();
	for (size_t i = 0; i < channelCount; i++) {
		channelQueues[i] = std::make_unique<ChannelQueue>(ChannelQueueRecords);
		channelThreads[i] = std::thread(&MultiChannelCommunication::readChannel, this, i);
	}
	demultiplexThread = std::thread(&MultiChannelCommunication::demultiplex, this);
}

void MultiChannelCommunication::joinThreads() {
	{
		std::lock_guard lock(pauseMutex);
		stopping = true;
		paused = false;
	}
	pauseSignal.notify_all();
	if (driver)
		driver->wakeReaders();
	if (demultiplexThread.joinable())
		demultiplexThread.join();
	// With the demultiplexer gone this thread is the queues' only producer: an
	// empty record wakes a reader that waits for one.
	for (size_t i = 0; i < channelCount; i++) {
		if (channelQueues[i])
			channelQueues[i]->try_enqueue({});
		if (channelThreads[i].joinable())
			channelThreads[i].join();
	}
	stopping = false;
}

bool MultiChannelCommunication::sendPacket(std::vector<uint8_t>& bytes) {
	if (bytes.size() > MaxRecordLength) {
		report(APIEvent::Type::MessageMaxLengthExceeded, APIEvent::Severity::Error);
		return false;
	}
	const uint8_t header[] = {ChannelRecordSplitter::HostPacket, uint8_t(bytes.size()), uint8_t(bytes.size() >> 8)};
	bytes.insert(bytes.begin(), std::begin(header), std::end(header));
	// The base writes under the driver lock, so a reconnect cannot swap the
	// driver away mid-write.
	return Communication::sendPacket(bytes);
}

bool MultiChannelCommunication::waitWhilePaused() {
	if (paused) {
		std::unique_lock lock(pauseMutex);
		pauseSignal.wait(lock, [this] { return !paused || stopping; });
	}
	return !stopping;
}

bool MultiChannelCommunication::deliverToChannel(size_t index, std::vector<uint8_t>&& bytes) {
	while (!stopping) {
		if (channelQueues[index]->wait_enqueue_timed(std::move(bytes), StopCheck))
			return true;
	}
	return false;
}

void MultiChannelCommunication::demultiplex() {
	EventManager::GetInstance().downgradeErrorsOnCurrentThread();
	// Stray bytes before the first channel data are the tail of whatever the
	// link carried before this run; after it they are a fault worth telling.
	bool goodData = false;
	std::vector<uint8_t> received;
	RingBuffer& ring = driver->receiveBuffer;
	const auto bytesOrStop = [this, &ring] { return stopping || ring.size() > 0; };
	while (!stopping) {
		if (!driver->waitForRx(bytesOrStop, DriverWait) || stopping)
			continue;
		// Bytes the transport lost leave a hole: the record under way lost its
		// rest, and what follows the hole is not read as that rest.
		if (ring.holeAtFront())
			splitter.reset();
		const size_t run = BytesBeforeHole(ring);
		received.resize(run);
		ring.read(received.data(), 0, run);
		ring.pop(run);
		splitter.feed(received);
		while (!stopping) {
			const uint64_t resynchronisations = splitter.resynchronisations();
			auto record = splitter.next();
			if (goodData && splitter.resynchronisations() != resynchronisations)
				ReportLostBytes();
			if (!record)
				break;
			if (record->type == ChannelRecordSplitter::SDCardRead) {
				dispatchMessage(TeskReadMemorySDMessage::FromChannelRecord(std::move(record->payload)));
				continue;
			}
			const auto channel = ChannelOf(record->type);
			if (!channel || *channel >= channelCount)
				continue;
			if (!deliverToChannel(*channel, std::move(record->payload)))
				break;
			goodData = true;
		}
	}
}

void MultiChannelCommunication::readChannel(size_t index) {
	EventManager::GetInstance().downgradeErrorsOnCurrentThread();
	std::unique_ptr<Packetizer> ownPacketizer;
	if (index > 0)
		ownPacketizer = packetizerFactory();
	Packetizer& framer = index == 0 ? *packetizer : *ownPacketizer;
	ChannelQueue& queue = *channelQueues[index];
	RingBuffer bytes(ChannelBufferBytes);

	std::vector<uint8_t> record;
	while (!stopping) {
		if (!queue.wait_dequeue_timed(record, DriverWait) || record.empty())
			continue;
		// A record taken just as reads were paused waits with them.
		if (!waitWhilePaused())
			break;
		// The ring holds at most one packet under way besides the record, so
		// this cannot happen with packets the device sends; should it, the
		// packet under way is given up rather than joined to these bytes.
		if (!bytes.write(record)) {
			ReportLostBytes();
			bytes.clear();
			bytes.markHole();
			bytes.write(record);
		}
		if (framer.input(bytes))
			dispatchPackets(framer.output());
	}
}

} // namespace velnor
