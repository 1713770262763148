/*
 * Serves the disk requests of a simulated device from two in-memory images, one for the SD card
 * and one for the flash. Each handler decodes its payload, builds the full normal answer from the
 * image, and passes it to answer(), which logs the request and lets the next queued fault of that
 * kind alter, delay or drop it. Delayed messages go to a separate thread that sends them when due.
 * One mutex guards the images, chunk sizes, faults and log, another the delayed queue; the two are
 * not held together.
 */
#include "test/doubles/simdisk.h"

#include <algorithm>

namespace velnor::sim {

namespace {

using namespace diskproto;

// Walks from the highest byte down, so the lowest address ends up least significant: 00 01 00 00
// gives 256. The caller must make sure that at + size lies within the vector.
uint64_t readLE(const std::vector<uint8_t>& bytes, size_t at, size_t size) {
	uint64_t value = 0;
	for (size_t i = size; i > 0; i--)
		value = (value << 8) | bytes[at + i - 1];
	return value;
}

void appendLE(std::vector<uint8_t>& out, uint64_t value, size_t size) {
	for (size_t i = 0; i < size; i++)
		out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

SimulatedDisk::SimulatedDisk(std::shared_ptr<SimulatedDevice> simulated, uint64_t sdBytes, uint64_t flashBytes)
    : device(std::move(simulated)), sd(sdBytes), flash(flashBytes) {
	device->acceptUnframed(RawSDRead, RawSDReadLength);
	device->setHandler(CommandKey::Of(ReadMemory), [this](const HostMessage& m) { return onMemoryRead(m); });
	device->setHandler(CommandKey::Of(WriteMemory), [this](const HostMessage& m) { return onMemoryWrite(m); });
	device->setHandler(CommandKey::Unframed(RawSDRead), [this](const HostMessage& m) { return onRawSDRead(m); });
	device->setHandler(CommandKey::Extended(ExtractDiskData), [this](const HostMessage& m) { return onExtraction(m); });
	// Started last, when every member the thread uses is already constructed.
	lateThread = std::thread([this] { runLate(); });
}

// The handlers capture this, so they are taken off the device before the late thread is stopped
// and the members go away. Late answers not yet due are dropped; a batch already being sent is
// finished before join returns.
SimulatedDisk::~SimulatedDisk() {
	device->setHandler(CommandKey::Of(ReadMemory), nullptr);
	device->setHandler(CommandKey::Of(WriteMemory), nullptr);
	device->setHandler(CommandKey::Unframed(RawSDRead), nullptr);
	device->setHandler(CommandKey::Extended(ExtractDiskData), nullptr);
	{
		// The flag changes under the mutex that runLate holds between testing it and going to
		// sleep; otherwise the notification could fall in that gap and join would wait for a
		// sleeping thread.
		std::lock_guard lock(lateMutex);
		stopping = true;
	}
	lateSignal.notify_all();
	lateThread.join();
}

std::vector<uint8_t> SimulatedDisk::read(uint8_t memoryType, uint64_t position, size_t size) const {
	std::lock_guard lock(mutex);
	return image(memoryType).read(position, size);
}

void SimulatedDisk::write(uint8_t memoryType, uint64_t position, const std::vector<uint8_t>& data) {
	std::lock_guard lock(mutex);
	image(memoryType).write(position, data.data(), data.size());
}

void SimulatedDisk::fillPattern(uint8_t memoryType, uint8_t seed) {
	std::lock_guard lock(mutex);
	SparseImage& bytes = image(memoryType);
	std::vector<uint8_t> sector(SectorBytes);
	// Each byte is the low 8 bits of the sum. Sector 3, offset 2, seed 1 gives 1536 + 2 + 21 + 1 =
	// 1560, stored as 0x18; the same offset in the next sector is 7 higher. The last write is
	// trimmed to the bytes left in the image.
	for (uint64_t start = 0; start < bytes.size(); start += SectorBytes) {
		for (size_t i = 0; i < SectorBytes; i++)
			sector[i] = static_cast<uint8_t>(start + i + (start / SectorBytes) * 7 + seed);
		bytes.write(start, sector.data(), static_cast<size_t>(std::min<uint64_t>(SectorBytes, bytes.size() - start)));
	}
}

void SimulatedDisk::setExtractionChunks(std::vector<size_t> sizes) {
	// A zero size would keep the extraction loop from advancing, and an empty list would make its
	// modulo divide by zero, so zeros are removed and an empty result falls back to 4096.
	sizes.erase(std::remove(sizes.begin(), sizes.end(), size_t(0)), sizes.end());
	std::lock_guard lock(mutex);
	chunks = sizes.empty() ? std::vector<size_t>{4096} : std::move(sizes);
}

void SimulatedDisk::queueFaults(DiskRequest kind, std::vector<DiskFault> more) {
	std::lock_guard lock(mutex);
	auto& queue = faults[kind];
	queue.insert(queue.end(), more.begin(), more.end());
}

std::vector<DiskRequestRecord> SimulatedDisk::requests() const {
	std::lock_guard lock(mutex);
	return log;
}

size_t SimulatedDisk::count(DiskRequest kind) const {
	std::lock_guard lock(mutex);
	return static_cast<size_t>(
	    std::count_if(log.begin(), log.end(), [kind](const DiskRequestRecord& r) { return r.kind == kind; }));
}

void SimulatedDisk::clearRequests() {
	std::lock_guard lock(mutex);
	log.clear();
}

std::vector<DeviceReply> SimulatedDisk::onMemoryRead(const HostMessage& message) {
	const std::vector<uint8_t>& p = message.payload;
	// A payload of the wrong length returns before answer(), so it is neither logged nor uses up a
	// queued fault.
	if (p.size() != 9)
		return {};
	// The count field is in units of two bytes: 256 is logged as 512 bytes. It serves the log
	// only, as the answer carries one sector whatever the count.
	DiskRequestRecord request{DiskRequest::MemoryRead, p[0], readLE(p, 1, 4), readLE(p, 5, 4) * 2};
	std::vector<DeviceReply> replies;
	// read() takes the mutex itself, so it must not be held here. Without data the reply list
	// stays empty, yet the request still goes through answer() and is logged.
	const std::vector<uint8_t> data = read(request.memoryType, request.sector * SectorBytes, SectorBytes);
	if (!data.empty()) {
		DeviceReply reply;
		if (request.memoryType == SD) {
			reply.netId = SDReadNetId;
			appendLE(reply.payload, request.sector, 4);
		} else {
			reply.netId = FlashReadNetId;
			// The flash answer has only 16 bits for the sector, so sector 0x10001 is reported as
			// 1.
			appendLE(reply.payload, request.sector & 0xFFFF, 2);
		}
		reply.payload.insert(reply.payload.end(), data.begin(), data.end());
		replies.push_back(std::move(reply));
	}
	return answer(request, std::move(replies));
}

std::vector<DeviceReply> SimulatedDisk::onMemoryWrite(const HostMessage& message) {
	const std::vector<uint8_t>& p = message.payload;
	if (p.size() != 7 + SectorBytes)
		return {};
	DiskRequestRecord request{DiskRequest::MemoryWrite, p[0], readLE(p, 1, 4), readLE(p, 5, 2) * 2};
	std::vector<DeviceReply> replies;
	bool stored = false;
	{
		std::lock_guard lock(mutex);
		// Writes to the image directly because the public write() discards the result, and only a
		// stored sector may be confirmed.
		stored = image(request.memoryType).write(request.sector * SectorBytes, p.data() + 7, SectorBytes);
	}
	if (stored) {
		DeviceReply done{WriteDoneNetId, {}};
		appendLE(done.payload, request.sector, 4);
		replies.push_back(std::move(done));
	}
	return answer(request, std::move(replies));
}

std::vector<DeviceReply> SimulatedDisk::onRawSDRead(const HostMessage& message) {
	const std::vector<uint8_t>& p = message.payload;
	DiskRequestRecord request{DiskRequest::RawSDRead, SD, readLE(p, 0, 4), readLE(p, 4, 2)};
	std::vector<DeviceReply> replies;
	const std::vector<uint8_t> data = read(SD, request.sector * SectorBytes, request.bytes);
	// Splits the data at sector steps and numbers each message. For 1000 bytes from sector 2, the
	// messages carry sector 2 with 512 bytes and sector 3 with 488.
	for (size_t at = 0; at < data.size(); at += SectorBytes) {
		DeviceReply reply{SDReadNetId, {}, true};
		appendLE(reply.payload, request.sector + at / SectorBytes, 4);
		const size_t size = std::min(SectorBytes, data.size() - at);
		reply.payload.insert(reply.payload.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
		                     data.begin() + static_cast<std::ptrdiff_t>(at + size));
		replies.push_back(std::move(reply));
	}
	return answer(request, std::move(replies));
}

std::vector<DeviceReply> SimulatedDisk::onExtraction(const HostMessage& message) {
	const std::vector<uint8_t>& p = message.payload;
	if (p.size() != 12)
		return {};
	DiskRequestRecord request{DiskRequest::Extraction, SD, readLE(p, 0, 8), readLE(p, 8, 4) * SectorBytes};
	std::vector<DeviceReply> replies;
	std::vector<size_t> sizes;
	{
		std::lock_guard lock(mutex);
		// Copied under the lock, which must be free again before read() takes it; a concurrent
		// setExtractionChunks then affects only later requests.
		sizes = chunks;
	}
	const uint64_t position = request.sector * SectorBytes;
	// The sector is a full 64-bit value, so its byte position can wrap: sector 2^55 times 512
	// would become 0 and return the start of the card. Such a sector yields no data instead.
	const std::vector<uint8_t> data =
	    request.sector <= UINT64_MAX / SectorBytes ? read(SD, position, request.bytes) : std::vector<uint8_t>{};
	for (size_t at = 0, i = 0; at < data.size(); i++) {
		// The sizes repeat in turn until the data runs out: with sizes 1000 and 24, 2048 bytes
		// leave as 1000, 24, 1000, 24. The last message takes what remains.
		const size_t size = std::min(sizes[i % sizes.size()], data.size() - at);
		DeviceReply reply;
		reply.netId = DiskDataNetId;
		reply.payload.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
		                     data.begin() + static_cast<std::ptrdiff_t>(at + size));
		replies.push_back(std::move(reply));
		at += size;
	}
	return answer(request, std::move(replies));
}

std::vector<DeviceReply> SimulatedDisk::answer(const DiskRequestRecord& request, std::vector<DeviceReply> replies) {
	DiskFault fault;
	{
		std::lock_guard lock(mutex);
		log.push_back(request);
		// A fault is used up even when the request has no answer to alter. With an empty queue the
		// default fault, Kind::None, lets the answer through.
		auto& queue = faults[request.kind];
		if (!queue.empty()) {
			fault = queue.front();
			queue.pop_front();
		}
	}
	switch (fault.kind) {
		case DiskFault::Kind::None:
			return replies;
		case DiskFault::Kind::Silent:
			return {};
		case DiskFault::Kind::Late:
			sendLater(fault.delay, std::move(replies));
			return {};
		case DiskFault::Kind::Stalled: {
			// Here bytes counts messages: with 1 of 4, the first goes out now and three follow
			// after the delay. The clamp keeps the split inside the list when fewer messages
			// exist.
			const auto stall = replies.begin() + static_cast<std::ptrdiff_t>(std::min(fault.bytes, replies.size()));
			sendLater(fault.delay,
			          std::vector<DeviceReply>(std::make_move_iterator(stall), std::make_move_iterator(replies.end())));
			replies.erase(stall, replies.end());
			return replies;
		}
		case DiskFault::Kind::Short:
			if (!replies.empty()) {
				auto& payload = replies.back().payload;
				// Cutting more than the payload holds leaves it empty rather than wrapping the
				// size below zero.
				payload.resize(payload.size() - std::min(payload.size(), fault.bytes));
			}
			return replies;
		case DiskFault::Kind::Surplus:
			if (!replies.empty()) {
				auto& payload = replies.back().payload;
				payload.insert(payload.end(), fault.bytes, uint8_t(0xEE));
			}
			return replies;
		case DiskFault::Kind::WrongNetwork:
			for (DeviceReply& reply : replies)
				reply.netId = fault.netId;
			return replies;
	}
	return replies;
}

void SimulatedDisk::sendLater(std::chrono::milliseconds delay, std::vector<DeviceReply> replies) {
	{
		std::lock_guard lock(lateMutex);
		late.push_back(LateAnswer{std::chrono::steady_clock::now() + delay, std::move(replies)});
		// Keeps the earliest answer in front, where runLate looks. The stable sort leaves answers
		// with equal due times in the order they were queued.
		std::stable_sort(late.begin(), late.end(),
		                 [](const LateAnswer& a, const LateAnswer& b) { return a.due < b.due; });
	}
	lateSignal.notify_all();
}

void SimulatedDisk::runLate() {
	std::unique_lock lock(lateMutex);
	while (!stopping) {
		if (late.empty()) {
			lateSignal.wait(lock);
			continue;
		}
		if (std::chrono::steady_clock::now() < late.front().due) {
			// Sleeps until the front answer is due, but a notification wakes it early for an
			// answer due sooner or for shutdown. The loop then checks everything again, which also
			// covers spurious wake-ups.
			lateSignal.wait_until(lock, late.front().due);
			continue;
		}
		std::vector<DeviceReply> replies = std::move(late.front().replies);
		late.erase(late.begin());
		// Sending happens without the lock, so sendLater can queue further answers meanwhile. The
		// batch was moved out first, so changes to the queue do not touch it.
		lock.unlock();
		for (const DeviceReply& reply : replies)
			device->sendToHost(reply.netId, reply.payload);
		lock.lock();
	}
}

} // namespace velnor::sim
