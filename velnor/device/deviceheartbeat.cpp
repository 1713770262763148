#include "velnor/api/eventmanager.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/device/device.h"
#include "velnor/device/deviceextension.h"
#include "velnor/device/tree/idevicesettings.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace velnor {

namespace {

constexpr uint32_t MiscReadingsArbitrationId = 0x103;
// The readings sit at data bytes 24 to 31, but the record is longer: one of
// 33 bytes or fewer is not a whole readings record.
constexpr size_t MiscReadingsMinimumData = 34;
constexpr double MiscAnalogScale = 0.01015511;

// The steady clock's time, up to one clock tick (a few milliseconds) late,
// for a quiet period of a tenth of a second: it is read on every message,
// and costs a sixth of the exact time. Both count on CLOCK_MONOTONIC.
std::chrono::steady_clock::rep CoarseSteadyTime() {
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
	return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(now.tv_sec) +
	                                                                       std::chrono::nanoseconds(now.tv_nsec))
	    .count();
}

double analogReading(const std::vector<uint8_t>& data, size_t at) {
	return static_cast<double>(littleendian::Read<uint16_t>(data, at)) * MiscAnalogScale;
}

} // namespace

void Device::heartbeatBody(std::string description) {
	EventManager::GetInstance().downgradeErrorsOnCurrentThread();
	const HeartbeatTiming timing = heartbeatTiming;
	const auto started = std::chrono::steady_clock::now();
	lastTraffic = 0;

	const auto stopped = [this] { return stopHeartbeat.load(); };
	std::unique_lock<std::mutex> trafficLock(trafficMutex);
	trafficSignal.wait_until(trafficLock, started + timing.grace, stopped);

	// Quiet is counted from the last message, but never from before the end
	// of the grace period or of a probe that could not close the device.
	auto quietSince = std::chrono::steady_clock::now();
	while (!stopHeartbeat) {
		const auto seen = trafficCount.load();
		const auto quietFrom = std::max(
		    quietSince, std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastTraffic.load())));
		trafficSignal.wait_until(trafficLock, quietFrom + timing.quiet, stopped);
		if (stopHeartbeat)
			break;
		if (trafficCount != seen)
			continue;

		uint64_t suppressions = 0;
		bool suppressed = false;
		{
			std::lock_guard<std::mutex> lock(heartbeatMutex);
			suppressed = disconnectSuppressionCount > 0 || (settings && settings->applyingSettings);
			suppressions = suppressionsTaken;
		}
		if (suppressed) {
			quietSince = std::chrono::steady_clock::now();
			continue;
		}

		// Sent without the traffic lock, so that a write that waits for room in
		// the queue holds up no message callback; a message that comes
		// meanwhile still counts.
		const auto answered = [&] { return stopHeartbeat || trafficCount != seen; };
		awaitingProbeAnswer = true;
		trafficLock.unlock();
		const auto probed = std::chrono::steady_clock::now();
		com->sendCommand(Command::RequestStatusUpdate);
		trafficLock.lock();
		trafficSignal.wait_until(trafficLock, probed + timing.probeAnswer, answered);
		awaitingProbeAnswer = false;
		if (stopHeartbeat)
			break;
		if (trafficCount != seen)
			continue;
		// Never held across the close: closing stops the read thread, which may
		// be inside the traffic callback waiting for this lock.
		trafficLock.unlock();
		const bool closed = closeSilentDevice(suppressions, description);
		trafficLock.lock();
		if (closed)
			break;
		// A suppression came and went during the probe: quiet again first.
		quietSince = std::chrono::steady_clock::now();
	}
}

bool Device::closeSilentDevice(uint64_t suppressions, const std::string& description) {
	{
		std::lock_guard<std::recursive_mutex> closing(closeMutex);
		// A user's close raises the flag before it waits for this lock: the
		// device is then theirs to close.
		if (stopHeartbeat)
			return true;
		{
			std::lock_guard<std::mutex> lock(heartbeatMutex);
			if (disconnectSuppressionCount > 0 || suppressionsTaken != suppressions ||
			    (settings && settings->applyingSettings))
				return false;
		}
		// Without heartbeatMutex: a message callback that asks for a
		// suppression would otherwise block the read thread that this close
		// joins.
		close();
	}
	// What the device's reporter does, with the description taken earlier.
	EventManager::GetInstance().add(
	    APIEvent(APIEvent::Type::DeviceDisconnected, APIEvent::Severity::Error, this, description, serialText()));
	return true;
}

void Device::wakeHeartbeat() {
	{ std::lock_guard<std::mutex> lock(trafficMutex); }
	trafficSignal.notify_all();
}

std::function<void()> Device::suppressDisconnects() {
	{
		std::lock_guard<std::mutex> lock(heartbeatMutex);
		disconnectSuppressionCount++;
		suppressionsTaken++;
	}
	return [this] {
		std::lock_guard<std::mutex> lock(heartbeatMutex);
		disconnectSuppressionCount--;
	};
}

std::shared_ptr<ResetStatusMessage> Device::getLatestResetStatus() const {
	std::lock_guard<std::mutex> lock(latestResetStatusMutex);
	return latestResetStatus;
}

void Device::handleInternalMessage(std::shared_ptr<Message> message) {
	// Every decoded message is a sign of life for the heartbeat: frames,
	// replies, status records. Noted here rather than by a callback of the
	// heartbeat's own, which would cost each message one more dispatch.
	lastTraffic.store(CoarseSteadyTime(), std::memory_order_relaxed);
	trafficCount.fetch_add(1, std::memory_order_relaxed);
	if (awaitingProbeAnswer)
		wakeHeartbeat();

	if (message->type == Message::Type::ResetStatus) {
		std::lock_guard<std::mutex> lock(latestResetStatusMutex);
		latestResetStatus = std::static_pointer_cast<ResetStatusMessage>(message);
	} else if (const RawMessage* raw = message->asRawMessage();
	           raw && (message->type == Message::Type::RawMessage || message->type == Message::Type::Frame)) {
		// Every frame passes here: the shared pointers are made only for the
		// two networks that are handled.
		const auto netid = raw->network.getNetID();
		if (netid == Network::NetID::DEVICE_STATUS && message->type == Message::Type::RawMessage) {
			handleDeviceStatus(std::static_pointer_cast<RawMessage>(message));
		} else if (netid == Network::NetID::ARVEX) {
			// The decoder hands the device's internal CAN records on as frames.
			if (auto can = std::dynamic_pointer_cast<CANMessage>(message))
				handleArvexMessage(std::move(can));
		}
	}
	forEachExtension([&](const std::shared_ptr<DeviceExtension>& extension) {
		extension->handleMessage(message);
		return true;
	});
}

void Device::handleArvexMessage(std::shared_ptr<CANMessage> message) {
	if (message->arbitrationId != MiscReadingsArbitrationId)
		return;
	const std::vector<uint8_t>& data = message->data;
	if (data.size() < MiscReadingsMinimumData) {
		report(APIEvent::Type::PacketDecodingError, APIEvent::Severity::Warning);
		return;
	}
	std::lock_guard<std::mutex> lock(ioMutex);
	ioAnalog[0] = analogReading(data, 24);
	ioAnalog[1] = analogReading(data, 26);
	// Pins 3 and 4 are not in this record.
	ioMisc[0] = (data[28] & 1) != 0;
	ioMisc[1] = (data[29] & 1) != 0;
	ioMisc[4] = (data[30] & 1) != 0;
	ioMisc[5] = (data[31] & 1) != 0;
}

} // namespace velnor
