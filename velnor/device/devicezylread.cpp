// Reading the device's log back: each filter's time range from its start
// position, in chunks, to the message callbacks.
#include "velnor/communication/message/scriptstatusmessage.h"
#include "velnor/device/device.h"

#include <algorithm>

namespace velnor {

namespace {

using EventType = APIEvent::Type;

constexpr uint64_t ChunkBytes = 0x10000;
constexpr int ChunkAttempts = 10;

} // namespace

bool Device::readZyl(const ZylExtractionSettings& settings) {
	if (isOnline())
		goOffline();
	const auto diskSize = getZylDiskSize();
	if (!diskSize)
		return false;
	// No status: the script is taken as not running, so it is neither stopped nor started.
	const auto status = getScriptStatus();
	const bool restart = settings.stopScriptDuringRead && status && status->scrivoRunning;
	if (restart)
		stopScript();

	const auto readAll = [&] {
		const auto offset = getZylOffsetInLogicalDisk();
		if (!offset) {
			report(EventType::FailedToRead, APIEvent::Severity::Error);
			return false;
		}
		// 0 means the reads are shifted already (the lookup did it) or need no shift: either way nothing to store.
		if (*offset != 0) {
			std::lock_guard lock(diskMutex);
			diskReadDriver->positionOffset = *offset;
		}
		ZylMetadata metadata;
		metadata.logAreaEnd = *diskSize;
		if (!probeZyl(metadata, settings))
			return false;
		if (settings.filters.empty())
			return parseZyl(metadata, settings, ZylMessageReadFilter{});
		for (const auto& filter : settings.filters) {
			if (!parseZyl(metadata, settings, filter))
				return false;
		}
		return true;
	};
	const bool read = readAll();
	if (restart)
		startScript(Disk::MemoryType::SD);
	return read;
}

bool Device::parseZyl(ZylMetadata& metadata, const ZylExtractionSettings& settings,
                      const ZylMessageReadFilter& filter) {
	if (filter.endTimestamp < filter.startTimestamp) {
		report(EventType::ParameterOutOfRange, APIEvent::Severity::Warning);
		return true;
	}
	uint64_t pos = 0;
	std::shared_ptr<Zyl> startRecord;
	if (!findZylOffsetFromTimepoint(KovClock::time_point(KovClock::duration(filter.startTimestamp)), pos, startRecord,
	                                settings, metadata)) {
		report(EventType::ZylTimestampNotFound, APIEvent::Severity::Error);
		return false;
	}
	const uint64_t end = metadata.logAreaEnd;
	if (end <= ZylLogAreaStart) {
		report(EventType::FailedToRead, APIEvent::Severity::Error);
		return false;
	}
	const uint64_t ring = end - ZylLogAreaStart;
	pos = ZylFoldIntoRing(pos, end);
	// Bytes from the start to the end of the data, along the ring; a wrapped log read from its oldest record is
	// read whole. Counting down makes every pass end, whatever the metadata says.
	const uint64_t dataEnd = std::clamp(metadata.dataEnd, ZylLogAreaStart, end);
	uint64_t remaining = 0;
	if (metadata.overlapped)
		remaining = dataEnd > pos ? dataEnd - pos : (dataEnd + ring - pos);
	else if (dataEnd > pos)
		remaining = dataEnd - pos;

	ZylParser parser(report);
	parser.useMessagePreset();
	parser.readFilter = std::make_shared<ZylMessageReadFilter>(filter);
	std::vector<uint8_t> chunk;
	bool more = true;
	while (more) {
		const uint64_t length = std::min(remaining, ChunkBytes);
		if (length < ZylRecordSize)
			break;
		chunk.resize(length);
		for (int attempt = 1;; attempt++) {
			const auto got = zylReadLogicalDisk(pos, chunk.data(), length, metadata);
			if (got && *got == length)
				break;
			if (attempt == ChunkAttempts) {
				report(EventType::FailedToRead, APIEvent::Severity::Error);
				return false;
			}
			report(EventType::FailedToRead, APIEvent::Severity::Warning);
		}
		if (!parser.parseBytes(chunk.data(), length)) {
			report(EventType::ZylByteParseFailure, APIEvent::Severity::Error);
			return false;
		}
		if (!parser.records.empty()) {
			if (parser.records.back()->getTimestamp() >= filter.endTimestamp)
				more = false;
			if (!dispatchZylMessages(parser))
				return false;
		}
		remaining -= length;
		more = more && remaining > 0;
		pos = ZylFoldIntoRing(pos + length, end);
	}
	return true;
}

} // namespace velnor
