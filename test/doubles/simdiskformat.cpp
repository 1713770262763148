/*
 * Answers a simulated device's disk-format commands from state that a test sets and reads back.
 * The details image is shared: whatever a format start or forced config sends becomes the next
 * details answer. Progress requests step through a script, and entry-flag requests are recorded
 * and answered with a preset code. One mutex guards all of this, because handlers and test code
 * may run on different threads.
 */
#include "test/doubles/simdiskformat.h"

#include "test/doubles/simreplies.h"

namespace velnor::sim {

namespace {

using namespace diskformat;

void appendLE(std::vector<uint8_t>& out, uint64_t value, size_t size) {
	for (size_t i = 0; i < size; i++)
		out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<DeviceReply> Extended(uint16_t id, const std::vector<uint8_t>& body) {
	return {DeviceReply{netid::ExtendedCommand, extendedReply(id, body)}};
}

} // namespace

SimulatedDiskFormat::SimulatedDiskFormat(std::shared_ptr<SimulatedDevice> simulated) : device(std::move(simulated)) {
	device->setHandler(CommandKey::Extended(GetDiskDetails), [this](const HostMessage&) {
		std::lock_guard lock(mutex);
		return Extended(GetDiskDetails, image);
	});
	// Both storing commands share this handler. The payload replaces the image whole, whatever its
	// length, and the empty reply list means that the host gets no answer.
	auto store = [this](const HostMessage& message) {
		std::lock_guard lock(mutex);
		image = message.payload;
		return std::vector<DeviceReply>{};
	};
	device->setHandler(CommandKey::Extended(FormatStart), store);
	device->setHandler(CommandKey::Extended(ForceConfigUpdate), store);
	device->setHandler(CommandKey::Extended(FormatProgress), [this](const HostMessage&) { return onProgress(); });
	device->setHandler(CommandKey::Extended(RootEntryFlags), [this](const HostMessage& m) { return onEntryFlags(m); });
}

SimulatedDiskFormat::~SimulatedDiskFormat() {
	// The handlers capture this and must be gone before the members are. FormatCancel is not
	// listed because no handler is set for it.
	for (const uint16_t id : {GetDiskDetails, FormatStart, FormatProgress, ForceConfigUpdate, RootEntryFlags})
		device->setHandler(CommandKey::Extended(id), nullptr);
}

void SimulatedDiskFormat::setDetailsImage(std::vector<uint8_t> bytes) {
	std::lock_guard lock(mutex);
	image = std::move(bytes);
}

std::vector<uint8_t> SimulatedDiskFormat::detailsImage() const {
	std::lock_guard lock(mutex);
	return image;
}

void SimulatedDiskFormat::setProgress(std::vector<FormatProgressStep> steps) {
	std::lock_guard lock(mutex);
	// The script must never be empty: onProgress subtracts 1 from its size, which would wrap at
	// zero. An empty list therefore becomes the single step {0, 0}, meaning done.
	progress = steps.empty() ? std::vector<FormatProgressStep>{{0, 0}} : std::move(steps);
	nextStep = 0;
}

void SimulatedDiskFormat::setEntryFlagsReturnCode(int32_t code) {
	std::lock_guard lock(mutex);
	entryFlagsCode = code;
}

std::vector<RootEntryFlagsRequest> SimulatedDiskFormat::entryFlagsRequests() const {
	std::lock_guard lock(mutex);
	return flagRequests;
}

std::vector<DeviceReply> SimulatedDiskFormat::onProgress() {
	std::lock_guard lock(mutex);
	// The index is clamped, so the last step repeats. With steps {5, 100} and {0, 0}, the first
	// request gets status 5 with 100 left, and each later one gets status 0 with 0 left.
	const FormatProgressStep step = progress[std::min(nextStep, progress.size() - 1)];
	nextStep++;
	std::vector<uint8_t> body;
	appendLE(body, step.status, 2);
	appendLE(body, step.left, 8);
	return Extended(FormatProgress, body);
}

std::vector<DeviceReply> SimulatedDiskFormat::onEntryFlags(const HostMessage& message) {
	std::lock_guard lock(mutex);
	// Four index bytes, the values and the mask make 6; another length is neither recorded nor
	// answered.
	if (message.payload.size() != 6)
		return {};
	RootEntryFlagsRequest request;
	// The lowest byte comes first: 02 01 00 00 gives index 258.
	for (size_t i = 0; i < 4; i++)
		request.index |= uint32_t(message.payload[i]) << (8 * i);
	request.values = message.payload[4];
	request.mask = message.payload[5];
	flagRequests.push_back(request);
	return {DeviceReply{netid::ExtendedCommand, genericReturnReply(RootEntryFlags, entryFlagsCode)}};
}

} // namespace velnor::sim
