/*
 * Turns register access, POC commands and frame data into FlexRay control commands for one
 * controller, and collects the replies to its reads. The larger operations are built from the
 * smaller: start calls getReady, which goes through enterConfig, configure and lockConfiguration
 * as needed, and POC changes pass through setCurrentPOCCommand, a masked write to SUCC1 with an
 * optional check. Operations of several steps pass on what is left of one deadline. The setters
 * raise configurationPending, which getReady and transmit act on.
 */
#include "velnor/device/tree/flexray/controller.h"

#include "velnor/api/eventmanager.h"
#include "velnor/communication/message/flexraycontrolmessage.h"
#include "velnor/device/device.h"
#include "velnor/device/tree/flexray/deadline.h"
#include "velnor/device/tree/flexray/registerreplyfilter.h"

#include <cstring>

namespace velnor::FlexRay {

namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// A read is not worth sending with less time than the device needs to answer.
constexpr milliseconds ShortestRead(20);
// One less than ShortestRead, so a 21 ms read can still send when its first pass starts a
// millisecond late.
constexpr milliseconds ShortestSendingPass(19);
// A read command that could not be written is tried again after this.
constexpr milliseconds ReadResendInterval(40);
// Each poll of a busy flag is one register read of this length.
constexpr milliseconds PollReadTimeout(50);

constexpr uint32_t SUCC1CommandMask = 0x0F;
constexpr uint32_t SUCC1Busy = 0x80;
constexpr uint32_t CCSVStateMask = 0x3F;
constexpr uint32_t UnlockFirst = 0xCE;
constexpr uint32_t UnlockSecond = 0x31;

// States in which CONFIG is taken without a FREEZE first.
bool TakesConfigDirectly(uint8_t status) {
	return status == 0 || status == 1 || status == 4 || status == 15;
}

} // namespace

// The serial may fill its array without a terminator, so strnlen bounds the copy.
Controller::Controller(Device& device, uint8_t index, Network network)
    : communication(device.com), deviceDescription(device.describe()),
      deviceSerial(device.deviceRecord.serial, strnlen(device.deviceRecord.serial, sizeof(device.deviceRecord.serial))),
      index(index), network(std::move(network)), replyFilter(std::make_shared<RegisterReplyFilter>(index)) {}

Controller::~Controller() = default;

// The references point into this controller: they show later setConfiguration calls and must not
// outlive it.
std::pair<const Cluster::Configuration&, const Controller::Configuration&> Controller::getConfiguration() const {
	return {clusterConfiguration, controllerConfiguration};
}

void Controller::setConfiguration(Cluster::Configuration cluster, Configuration controller) {
	clusterConfiguration = cluster;
	controllerConfiguration = controller;
	configurationPending = true;
}

void Controller::addMessageBuffer(MessageBuffer buffer) {
	messageBuffers.push_back(std::make_shared<MessageBuffer>(buffer));
	configurationPending = true;
}

// Key slot buffers appended by earlier planning go too; the next plan makes new ones if the
// configuration still calls for them.
void Controller::clearMessageBuffers() {
	messageBuffers.clear();
	configurationPending = true;
}

// The returned pointer keeps the communication object alive while the caller uses it, even if the
// device goes away meanwhile.
std::shared_ptr<Communication> Controller::communicationOrReport() const {
	auto com = communication.lock();
	if (!com)
		EventManager::GetInstance().add(APIEvent(APIEvent::Type::DeviceDisconnected, APIEvent::Severity::Error,
		                                         nullptr, deviceDescription, deviceSerial));
	return com;
}

bool Controller::send(std::vector<uint8_t> payload) const {
	const auto com = communicationOrReport();
	return com && com->sendCommand(Command::FlexRayControl, std::move(payload));
}

std::optional<uint32_t> Controller::readRegister(ERAYRegister reg, milliseconds timeout) const {
	if (timeout <= ShortestRead)
		return std::nullopt;
	const auto com = communicationOrReport();
	if (!com)
		return std::nullopt;
	std::lock_guard lock(readMutex);
	// Started after the lock is taken, so queuing behind another reader does not use up this
	// read's time.
	const Deadline deadline(timeout);
	std::optional<Deadline::Clock::time_point> lastSent;
	bool written = false;
	while (!deadline.passed()) {
		// One request per read while it can be written: the reply carries no
		// register address, so a second request in flight would leave an
		// answer behind for the next read to take as its own. A request that
		// could not be written is tried again, at most every 40 ms.
		const auto sinceSent = lastSent ? Deadline::Clock::now() - *lastSent : Deadline::Clock::duration::max();
		const bool sendNow = !written && deadline.left() > ShortestSendingPass && sinceSent >= ReadResendInterval;
		// After a failed write, wait only until the next try is due: 10.4 ms after it, 29.6 ms
		// remain, rounded up to 30 so that the next pass is not too early. Once the request is
		// written, the whole remaining time goes to the reply.
		const auto wait =
		    sendNow || written
		        ? deadline.left()
		        : std::min(deadline.left(), std::chrono::ceil<milliseconds>(ReadResendInterval - sinceSent));
		const auto reply = com->waitForMessageSync(
		    [&] {
			    if (!sendNow)
				    return true;
			    lastSent = Deadline::Clock::now();
			    written = com->sendCommand(Command::FlexRayControl, FlexRayControlMessage::BuildReadCCRegsArgs(
			                                                            index, static_cast<uint16_t>(reg), 1));
			    return written;
		    },
		    replyFilter, std::max(wait, milliseconds(1)));
		// The cast gives null for a missing reply as well as for another message type, and both go
		// round again until the deadline.
		if (const auto* values = dynamic_cast<const FlexRayControlMessage*>(reply.get())) {
			if (values->registerWords.empty())
				return std::nullopt;
			return values->registerWords.front();
		}
	}
	return std::nullopt;
}

uint32_t Controller::readRegisterOr(ERAYRegister reg, uint32_t fallback, milliseconds timeout) const {
	return readRegister(reg, timeout).value_or(fallback);
}

std::optional<POCCommand> Controller::getCurrentPOCCommand(milliseconds timeout) const {
	const auto succ1 = readRegister(ERAYRegister::SUCC1, timeout);
	if (!succ1)
		return std::nullopt;
	return static_cast<POCCommand>(*succ1 & SUCC1CommandMask);
}

std::optional<POCStatus> Controller::getCurrentPOCStatus(milliseconds timeout) const {
	const auto ccsv = readRegister(ERAYRegister::CCSV, timeout);
	if (!ccsv)
		return std::nullopt;
	return static_cast<POCStatus>(*ccsv & CCSVStateMask);
}

// The bit is read before the deadline is checked, so even a used-up time-out gets one look at it.
bool Controller::pollUntilClear(ERAYRegister reg, uint32_t bit, milliseconds timeout) const {
	const Deadline deadline(timeout);
	while (true) {
		// A failed read counts as busy.
		if ((readRegisterOr(reg, bit, PollReadTimeout) & bit) == 0)
			return true;
		if (deadline.passed())
			return false;
	}
}

bool Controller::waitWhilePOCBusy(milliseconds timeout) const {
	return pollUntilClear(ERAYRegister::SUCC1, SUCC1Busy, timeout);
}

bool Controller::wasCommandSuccessful(milliseconds timeout) const {
	const Deadline deadline(timeout);
	if (!waitWhilePOCBusy(timeout))
		return false;
	// The command bits tell the outcome only once the busy bit has cleared. This read needs more
	// than 20 ms left, or it returns empty and the command counts as failed.
	const auto command = getCurrentPOCCommand(deadline.left());
	return command && *command != POCCommand::CommandNotAccepted;
}

bool Controller::writeRegister(ERAYRegister reg, uint32_t value, bool waitForPOC, milliseconds timeout) const {
	if (timeout <= 0ms)
		return false;
	if (waitForPOC && !waitWhilePOCBusy(timeout))
		return false;
	return send(FlexRayControlMessage::BuildWriteCCRegArgs(index, static_cast<uint16_t>(reg), value));
}

bool Controller::writeRegister(ERAYRegister reg, uint32_t value, uint32_t mask, bool waitForPOC,
                               milliseconds timeout) const {
	if (waitForPOC && !waitWhilePOCBusy(timeout))
		return false;
	if (mask != 0xFFFFFFFF) {
		const auto started = Deadline::Clock::now();
		const auto old = readRegister(reg, timeout);
		if (!old)
			return false;
		// With mask 0x0F, value 0x05 and an old 0x1234 this gives 0x1230 | 0x05 = 0x1235. A full
		// mask skips the read, as nothing old is kept.
		value = (value & mask) | (*old & ~mask);
		timeout -= std::chrono::duration_cast<milliseconds>(Deadline::Clock::now() - started);
	}
	return writeRegister(reg, value, waitForPOC, timeout);
}

bool Controller::setCurrentPOCCommand(POCCommand command, bool checkSuccess, milliseconds timeout) {
	const Deadline deadline(timeout);
	if (!writeRegister(ERAYRegister::SUCC1, static_cast<uint32_t>(command), SUCC1CommandMask, true, timeout))
		return false;
	// An unchecked command leaves `running` as it was, because nothing has confirmed the change.
	if (!checkSuccess)
		return true;
	if (!wasCommandSuccessful(deadline.left()))
		return false;
	if (command == POCCommand::Run)
		running = true;
	else if (command == POCCommand::Halt || command == POCCommand::Freeze)
		running = false;
	return true;
}

bool Controller::lockConfiguration(milliseconds timeout) {
	const Deadline deadline(timeout);
	// The order is fixed: first key, second key, then READY. Do not put other register writes
	// between them, or the controller stays in CONFIG.
	if (!writeRegister(ERAYRegister::LCK, UnlockFirst, true, timeout))
		return false;
	if (deadline.left() < 1ms)
		return false;
	if (!writeRegister(ERAYRegister::LCK, UnlockSecond, true, deadline.left()))
		return false;
	return setCurrentPOCCommand(POCCommand::Ready, true, deadline.left());
}

bool Controller::enterConfig(milliseconds timeout) {
	const Deadline deadline(timeout);
	const auto status = getCurrentPOCStatus(timeout);
	if (!status)
		return false;
	// FREEZE takes the controller to HALT, which is why CONFIG is sent twice below. Once
	// confirmed, it also clears `running`.
	if (!TakesConfigDirectly(static_cast<uint8_t>(*status)) &&
	    !setCurrentPOCCommand(POCCommand::Freeze, true, deadline.left()))
		return false;
	// From HALT the first CONFIG leads only to DEFAULT_CONFIG.
	if (!setCurrentPOCCommand(POCCommand::Config, true, deadline.left()))
		return false;
	return setCurrentPOCCommand(POCCommand::Config, true, deadline.left());
}

bool Controller::getReady(milliseconds timeout) {
	const Deadline deadline(timeout);
	// An empty result compares unequal too, so a controller that does not answer stops here, as
	// does one whose test value arrives in the wrong byte order.
	if (readRegister(ERAYRegister::ENDN, timeout) != EndiannessTestValue)
		return false;
	const auto status = getCurrentPOCStatus(deadline.left());
	if (!status)
		return false;
	// A controller already in READY with nothing pending skips straight to the cold start step,
	// keeping its configuration.
	if (*status != POCStatus::Ready || configurationPending) {
		if (*status != POCStatus::Config && !enterConfig(deadline.left()))
			return false;
		// In CONFIG too: a configuration the host changed is written before
		// the controller is locked, or the device would run without it.
		if (configurationPending && !configure(deadline.left()))
			return false;
		if (!lockConfiguration(deadline.left()))
			return false;
	}
	if (allowColdstart)
		return setCurrentPOCCommand(POCCommand::AllowColdstart, true, deadline.left());
	return true;
}

bool Controller::start(milliseconds timeout) {
	const Deadline deadline(timeout);
	if (!getReady(timeout))
		return false;
	// WAKEUP is taken in READY, so it belongs between getReady and RUN. Success means the command
	// was accepted, not that the wakeup has finished.
	if (wakeupBeforeStart && !wakeup(deadline.left()))
		return false;
	return setCurrentPOCCommand(POCCommand::Run, false, deadline.left());
}

bool Controller::transmit(const std::shared_ptr<FlexRayMessage>& frame) {
	if (!frame)
		return false;
	const uint8_t cycleFilter = CalculateCycleFilter(frame->baseCycle, frame->cycleRepetition);
	bool sent = false;
	// The restart below may configure, and configuring appends key slot
	// buffers to the list, so walk a copy the restart cannot reallocate.
	const auto buffers = messageBuffers;
	for (const auto& buffer : buffers) {
		// A only gives 1, B only 2 and both 3. The match is exact: a frame for channel A alone
		// does not load a buffer set to both.
		const uint32_t channel = (buffer->channelA ? 1u : 0u) | (buffer->channelB ? 2u : 0u);
		if (!buffer->isTransmit || buffer->frameId != frame->slotId || channel != frame->channel ||
		    CalculateCycleFilter(buffer->baseCycle, buffer->cycleRepetition) != cycleFilter)
			continue;
		if (configurationPending && running)
			start(2000ms);
		// The copied list shares its buffer objects with messageBuffers, so an index assigned
		// during the restart is the one used here.
		sent |= send(FlexRayControlMessage::BuildWriteMessageBufferArgs(index, buffer->index, frame->data,
		                                                                buffer->payloadLength));
	}
	return sent;
}

} // namespace velnor::FlexRay
