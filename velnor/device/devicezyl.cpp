// The device's log-record helpers: the log area's size, reads of it as a
// ring, the step back to a decodable record, and the replay of logged
// messages to the callbacks.
#include "velnor/communication/message/scriptstatusmessage.h"
#include "velnor/device/device.h"

#include <vector>

namespace velnor {

namespace {

using EventType = APIEvent::Type;
using Status = ZylParser::RecordParseStatus;

constexpr std::chrono::milliseconds ZylReadTimeout{2000};
constexpr uint64_t SectorBytes = 512;
constexpr uint64_t StepBackWindow = 4096;
constexpr int StepBackWindows = 100;

} // namespace

bool Device::withLogAreaEnd(std::optional<ZylMetadata>& metadata) {
	if (!metadata) {
		const auto end = getZylDiskSize();
		if (!end)
			return false;
		metadata = ZylMetadata{};
		metadata->logAreaEnd = *end;
	}
	if (metadata->logAreaEnd <= ZylLogAreaStart) {
		report(EventType::FailedToRead, APIEvent::Severity::Error);
		return false;
	}
	return true;
}

bool Device::withSearchMetadata(std::optional<ZylMetadata>& metadata) {
	if (metadata)
		return withLogAreaEnd(metadata);
	const auto scriptStart = getScrivoScriptTimestamp();
	if (!scriptStart || !withLogAreaEnd(metadata))
		return false;
	metadata->scriptStart = *scriptStart;
	const auto overlapped = isZylOverlapped(metadata);
	if (!overlapped)
		return false;
	metadata->overlapped = *overlapped;
	return true;
}

bool Device::readZylBlock(uint64_t pos, std::vector<uint8_t>& buffer, const ZylMetadata& metadata) {
	const auto got = zylReadLogicalDisk(pos, buffer.data(), buffer.size(), metadata);
	if (!got || *got < buffer.size()) {
		report(EventType::FailedToRead, APIEvent::Severity::Error);
		return false;
	}
	return true;
}

std::optional<uint64_t> Device::getZylDiskSize() {
	auto status = getScriptStatus();
	if (!status)
		return std::nullopt;
	uint32_t lastSector = status->lastSector;
	if (!status->scrivoRunning) {
		// The engine states the log area only while it runs.
		startScript(Disk::MemoryType::SD);
		status = getScriptStatus();
		if (!status)
			return std::nullopt;
		lastSector = status->lastSector;
		stopScript();
	}
	// Sector 0 leaves no log area; the last 32-bit sector would give a size its own count cannot hold.
	if (lastSector == 0 || lastSector == UINT32_MAX) {
		report(EventType::FailedToRead, APIEvent::Severity::Error);
		return std::nullopt;
	}
	return (uint64_t(lastSector) + 1) * SectorBytes;
}

std::optional<uint64_t> Device::zylReadLogicalDisk(uint64_t pos, uint8_t* into, uint64_t amount,
                                                   std::optional<ZylMetadata> metadata) {
	const auto end = metadata ? std::optional<uint64_t>(metadata->logAreaEnd) : getZylDiskSize();
	if (!end)
		return std::nullopt;
	// An end at or before the start leaves no ring to fold positions into.
	if (*end <= ZylLogAreaStart) {
		report(EventType::FailedToRead, APIEvent::Severity::Error);
		return std::nullopt;
	}
	pos = ZylFoldIntoRing(pos, *end);
	amount = std::min(amount, *end - ZylLogAreaStart);
	if (pos + amount < *end)
		return readLogicalDisk(pos, into, amount, ZylReadTimeout, Disk::MemoryType::SD);

	const uint64_t untilEnd = *end - pos;
	const auto first = readLogicalDisk(pos, into, untilEnd, ZylReadTimeout, Disk::MemoryType::SD);
	// A short first part ends the data there: what follows it in the buffer was never read.
	if (!first || *first < untilEnd || amount == untilEnd)
		return first;
	const auto second =
	    readLogicalDisk(ZylLogAreaStart, into + untilEnd, amount - untilEnd, ZylReadTimeout, Disk::MemoryType::SD);
	if (!second)
		return std::nullopt;
	return *first + *second;
}

bool Device::findPreviousRecordWithTimestamp(std::shared_ptr<Zyl>& record, uint64_t& pos, ZylParser& parser,
                                             std::optional<ZylMetadata> metadata) {
	if (!withLogAreaEnd(metadata))
		return false;
	std::vector<uint8_t> window(StepBackWindow);
	uint64_t windowStart = pos;
	for (int attempt = 0; attempt < StepBackWindows; attempt++) {
		windowStart = ZylFoldIntoRing(windowStart - StepBackWindow, metadata->logAreaEnd);
		if (!readZylBlock(windowStart, window, *metadata))
			return false;
		// The window's slots from the last to the first, each with the bytes from it to the window's end.
		for (uint64_t fromEnd = ZylRecordSize; fromEnd <= StepBackWindow; fromEnd += ZylRecordSize) {
			const size_t slot = StepBackWindow - fromEnd;
			if (parser.getRecordFromBytes(window.data() + slot, fromEnd, record) == Status::Success) {
				pos = ZylFoldIntoRing(windowStart + slot, metadata->logAreaEnd);
				return true;
			}
		}
	}
	report(EventType::ZylMaxReadAttemptsReached, APIEvent::Severity::Error);
	return false;
}

bool Device::dispatchZylMessages(ZylParser& parser) {
	std::vector<std::shared_ptr<Packet>> packets;
	if (!parser.extractMessagePackets(packets)) {
		report(EventType::ZylByteParseFailure, APIEvent::Severity::Error);
		return false;
	}
	// A decoder of its own: the communication thread's is in use for live traffic at the same time.
	const auto decoder = makeDecoder();
	setupDecoder(*decoder);
	for (const auto& packet : packets) {
		std::shared_ptr<Message> message;
		if (!decoder->decode(message, packet))
			return false;
		com->dispatchMessage(message);
	}
	return true;
}

} // namespace velnor
