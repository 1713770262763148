/*
 * Plays the device end of the host link in memory. Host bytes are parsed into frames, interpreted
 * as messages and passed to a handler; its replies are then altered by a Behaviour, framed and
 * emitted to a callback or a queue. One extra thread sends delayed replies and another streams bus
 * records. The profile, device state, handlers and behaviours share stateMutex, while parsing,
 * log, output, late replies and streaming each have their own. Handlers and framing run without
 * stateMutex held, because they take it themselves.
 */
#include "test/doubles/simulateddevice.h"

#include <algorithm>
#include <cmath>

namespace velnor::sim {

namespace {

constexpr size_t StreamChunkBytes = 16384;
// At 25 ns a tick, 40 ticks put unpaced records 1 microsecond apart.
constexpr uint64_t UnpacedTicksPerRecord = 40;
constexpr double NanosecondsPerTick = 25.0;
constexpr uint32_t MutexEventAcquired = 4;
constexpr int32_t MutexAlreadyHeld = -4;

// Neither reader checks bounds; callers test the size first.
uint32_t readU32(const std::vector<uint8_t>& bytes, size_t at) {
	return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) |
	       (uint32_t(bytes[at + 3]) << 24);
}

uint16_t readU16(const std::vector<uint8_t>& bytes, size_t at) {
	return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Brings the four frame forms down to one message shape, so that handlers need not know how a
// command was framed.
HostMessage interpret(HostFrame frame) {
	HostMessage message;
	message.form = frame.form;
	message.netId = frame.netId;
	message.received = std::chrono::steady_clock::now();
	const std::vector<uint8_t>& body = frame.body;
	switch (frame.form) {
		case HostFrame::Form::Short:
			if (frame.netId == netid::Main51) {
				message.kind = HostMessage::Kind::Command;
				message.command = body[0];
				message.payload.assign(body.begin() + 1, body.end());
			} else if (frame.netId == netid::Arvex && body.size() == 3 && body[0] == 0x00 && body[1] == 0x06) {
				// The LED state travels as a raw message on NetID 0.
				message.kind = HostMessage::Kind::Command;
				message.command = command::UpdateLEDState;
				// Given the command's usual shape, so the UpdateLEDState handler serves this form
				// as well: body 00 06 05 becomes payload 05.
				message.payload = {body[2]};
			} else {
				message.kind = HostMessage::Kind::Raw;
				message.payload = body;
			}
			break;
		case HostFrame::Form::CommandLong:
			message.kind = HostMessage::Kind::Command;
			message.command = body[0];
			message.payload.assign(body.begin() + 1, body.end());
			if (message.command == command::ExtendedCommand) {
				// Without a full envelope the kind stays Command, so the message is keyed as the
				// plain ExtendedCommand byte and has no extended id.
				if (message.payload.size() < 4) {
					message.malformed = true;
					break;
				}
				// Moved out first because the payload is refilled from part of these same bytes
				// below.
				const std::vector<uint8_t> envelope = std::move(message.payload);
				const size_t declared = readU16(envelope, 2);
				const size_t available = envelope.size() - 4;
				message.kind = HostMessage::Kind::ExtendedCommand;
				message.extendedId = readU16(envelope, 0);
				// A wrong length marks the message but does not drop it. The payload is the
				// smaller of the two sizes: 10 declared with 8 present gives 8 bytes, and 8
				// declared with 10 present also gives 8.
				message.malformed = declared != available;
				message.payload.assign(envelope.begin() + 4,
				                       envelope.begin() + 4 +
				                           static_cast<std::ptrdiff_t>(std::min(declared, available)));
			}
			break;
		case HostFrame::Form::NetworkLong:
			message.kind = HostMessage::Kind::Transmit;
			message.payload = body;
			break;
		case HostFrame::Form::Unframed:
			message.kind = HostMessage::Kind::Unframed;
			message.command = body[0];
			message.payload.assign(body.begin() + 1, body.end());
			break;
	}
	message.wire = std::move(frame.wire);
	return message;
}

} // namespace

// Raw and Transmit messages have no key, so no keyed handler or behaviour applies to them, and
// count and waitFor cannot find them.
std::optional<CommandKey> CommandKey::For(const HostMessage& message) {
	switch (message.kind) {
		case HostMessage::Kind::Command:
			return Of(message.command);
		case HostMessage::Kind::ExtendedCommand:
			return Extended(message.extendedId);
		case HostMessage::Kind::Unframed:
			return Unframed(message.command);
		default:
			return std::nullopt;
	}
}

// Suppresses the reply alone: the handler still runs and the message is still logged.
Behaviour Behaviour::Silent() {
	Behaviour behaviour;
	behaviour.answer = false;
	return behaviour;
}

Behaviour Behaviour::Late(std::chrono::milliseconds delay) {
	Behaviour behaviour;
	behaviour.delay = delay;
	return behaviour;
}

// Each framed reply is doubled in place, so replies A and B go out as A A B B.
Behaviour Behaviour::Twice() {
	Behaviour behaviour;
	behaviour.repeat = 2;
	return behaviour;
}

Behaviour Behaviour::WrongNetwork(uint16_t netId) {
	Behaviour behaviour;
	behaviour.netIdOverride = netId;
	return behaviour;
}

// Replies on Main51 start with the command byte, so that is the one replaced; replies on other
// networks pass unchanged.
Behaviour Behaviour::WrongCommandByte(uint8_t byte) {
	Behaviour behaviour;
	behaviour.mutate = [byte](DeviceReply& reply) {
		if (reply.netId == netid::Main51 && !reply.payload.empty())
			reply.payload[0] = byte;
	};
	return behaviour;
}

// A bitwise CRC over little-endian words, lowest bit of each word first, with the register
// shifting left. The bytes 00 80 form the word 0x8000: fifteen zero bits leave the register at 0
// and the last bit makes it 0xA001. An empty structure gives 0; an odd length gives no checksum at
// all.
std::optional<uint16_t> settingsChecksum(const std::vector<uint8_t>& structure) {
	if (structure.size() % 2 != 0)
		return std::nullopt;
	uint16_t crc = 0;
	for (size_t i = 0; i < structure.size(); i += 2) {
		const uint16_t word = static_cast<uint16_t>(structure[i] | (structure[i + 1] << 8));
		for (int bit = 0; bit < 16; bit++) {
			const bool feedback = (((word >> bit) & 1) ^ ((crc >> 15) & 1)) != 0;
			crc = static_cast<uint16_t>(crc << 1);
			if (feedback)
				crc ^= 0xA001;
		}
	}
	return crc;
}

// The starting settings are copied so that SetDefaultSettings can bring them back later. They are
// read from current because profile has been moved from by then.
SimulatedDevice::SimulatedDevice(DeviceProfile profile)
    : current(std::move(profile)), defaultSettingsImage(current.settingsImage), parser(current.verifyChecksum) {
	installBuiltInHandlers();
}

// Both threads use members of this object, so they are joined before it goes away. Late replies
// that are still waiting are dropped.
SimulatedDevice::~SimulatedDevice() {
	stopStream();
	{
		std::lock_guard lock(lateMutex);
		// Set under the mutex so that runLate cannot test the flag, miss the change and then go to
		// sleep.
		stopLate = true;
	}
	lateSignal.notify_all();
	if (lateThread.joinable())
		lateThread.join();
}

// Built-in handlers share one map with those from setHandler, so a test can replace or remove any
// of them. Each locks stateMutex itself when it touches state.
void SimulatedDevice::installBuiltInHandlers() {
	auto reply = [](uint16_t netId, std::vector<uint8_t> payload) {
		return std::vector<DeviceReply>{DeviceReply{netId, std::move(payload)}};
	};
	handlers[CommandKey::Of(command::EnableNetworkCommunication)] = [this](const HostMessage& m) {
		return onEnableNetwork(m);
	};
	handlers[CommandKey::Of(command::NetworkCommunicationKeepAlive)] = [this](const HostMessage&) {
		std::lock_guard lock(stateMutex);
		deviceState.keepAlives++;
		// An empty list means that the command gets no answer.
		return std::vector<DeviceReply>{};
	};
	handlers[CommandKey::Of(command::UpdateLEDState)] = [this](const HostMessage& m) {
		std::lock_guard lock(stateMutex);
		if (!m.payload.empty())
			deviceState.ledState = m.payload[0];
		return std::vector<DeviceReply>{};
	};
	handlers[CommandKey::Of(command::RequestSerialNumber)] = [this, reply](const HostMessage&) {
		std::lock_guard lock(stateMutex);
		return reply(netid::Main51,
		             serialNumberReply(serialNumberFromText(current.serial), current.mac, current.boardSerial));
	};
	handlers[CommandKey::Of(command::GetMainVersion)] = [this, reply](const HostMessage&) {
		std::lock_guard lock(stateMutex);
		return reply(netid::Main51, mainVersionReply(current.mainVersion));
	};
	handlers[CommandKey::Of(command::GetSecondaryVersion)] = [this, reply](const HostMessage&) {
		std::lock_guard lock(stateMutex);
		return reply(netid::Main51, secondaryVersionsReply(current.secondaryVersions));
	};
	handlers[CommandKey::Of(command::GetHardwareInfo)] = [this, reply](const HostMessage&) {
		std::lock_guard lock(stateMutex);
		return reply(netid::Main51, hardwareInfoReply(current.hardwareInfo));
	};
	handlers[CommandKey::Of(command::GetLogicalDiskInfo)] = [this, reply](const HostMessage&) {
		std::lock_guard lock(stateMutex);
		return reply(netid::LogicalDiskInformation, logicalDiskInfoReply(current.logicalDisk));
	};
	handlers[CommandKey::Of(command::ReadSettings)] = [this, reply](const HostMessage&) {
		std::lock_guard lock(stateMutex);
		return reply(netid::ReadSettings, settingsReply(current.settingsResult, current.settingsImage));
	};
	handlers[CommandKey::Of(command::SetSettings)] = [this](const HostMessage& m) { return onSetSettings(m); };
	// Acknowledges without further work, as an accepted SetSettings has already changed the
	// current image.
	handlers[CommandKey::Of(command::SaveSettings)] = [reply](const HostMessage&) {
		return reply(netid::Main51, main51Reply(command::SaveSettings, {0x01}));
	};
	handlers[CommandKey::Of(command::SetDefaultSettings)] = [this, reply](const HostMessage&) {
		std::lock_guard lock(stateMutex);
		// Goes back to the image given at construction, even if updateProfile has changed the
		// settings since.
		current.settingsImage = defaultSettingsImage;
		return reply(netid::Main51, main51Reply(command::SetDefaultSettings, {0x01}));
	};
	handlers[CommandKey::Of(command::RequestStatusUpdate)] = [this](const HostMessage&) { return onStatus(); };
	handlers[CommandKey::Extended(extended::GetComponentVersions)] = [this, reply](const HostMessage&) {
		std::lock_guard lock(stateMutex);
		return reply(netid::ExtendedCommand, componentVersionsReply(current.componentVersions));
	};
	handlers[CommandKey::Extended(extended::ProtobufAPI)] = [this](const HostMessage& m) { return onProtobuf(m); };
	handlers[CommandKey::Extended(extended::LiveData)] = [this](const HostMessage& m) { return onLiveData(m); };
}

// Takes two payloads: 8 bytes with an enable word and a timeout, or a single enable byte, which
// sets the timeout to 0. Any other length leaves the state alone. None of them is answered.
std::vector<DeviceReply> SimulatedDevice::onEnableNetwork(const HostMessage& message) {
	std::lock_guard lock(stateMutex);
	bool enable = false;
	uint32_t timeout = 0;
	if (message.payload.size() == 8) {
		enable = readU32(message.payload, 0) != 0;
		timeout = readU32(message.payload, 4);
	} else if (message.payload.size() == 1) {
		enable = message.payload[0] != 0;
	} else {
		return {};
	}
	// The clock starts on the change from off to on, so a repeated enable does not restart the
	// online delay.
	if (enable && !deviceState.networkEnabled)
		enabledAt = std::chrono::steady_clock::now();
	deviceState.networkEnabled = enable;
	deviceState.networkTimeoutMs = timeout;
	return {};
}

std::vector<DeviceReply> SimulatedDevice::onSetSettings(const HostMessage& message) {
	// [00][u16 version][u16 structure length][u16 checksum][structure]
	const std::vector<uint8_t>& p = message.payload;
	bool accepted = false;
	std::lock_guard lock(stateMutex);
	if (p.size() >= 7 && p[0] == 0x00) {
		const std::vector<uint8_t> structure(p.begin() + 7, p.end());
		const auto checksum = settingsChecksum(structure);
		// An odd structure has no checksum and is therefore refused. The length field holds 16
		// bits, so just the low 16 bits of the real size are compared.
		accepted =
		    readU16(p, 3) == static_cast<uint16_t>(structure.size() & 0xFFFF) && checksum && *checksum == readU16(p, 5);
		if (accepted) {
			std::vector<uint8_t> image = current.settingsImage;
			// The image starts with a 6 byte header. The version goes into its first two bytes,
			// bytes 2 to 5 are kept, or zero if the image was shorter, and the new structure
			// replaces everything after.
			image.resize(std::max<size_t>(image.size(), 6), 0x00);
			image[0] = p[1];
			image[1] = p[2];
			image.resize(6);
			image.insert(image.end(), structure.begin(), structure.end());
			current.settingsImage = std::move(image);
		}
	}
	if (accepted)
		deviceState.settingsWrites++;
	else
		deviceState.settingsRejected++;
	return {DeviceReply{netid::Main51, main51Reply(command::SetSettings, {static_cast<uint8_t>(accepted ? 1 : 0)})}};
}

std::vector<DeviceReply> SimulatedDevice::onStatus() {
	std::lock_guard lock(stateMutex);
	std::vector<uint8_t> status = current.statusRecord;
	// Bit 0x02 of byte 4 reports online. It is worked out afresh for each request, overriding the
	// value in the profile; a record of 4 bytes or less is sent as it is.
	if (status.size() > 4) {
		const bool online = deviceState.networkEnabled && current.reportsOnline &&
		                    std::chrono::steady_clock::now() - enabledAt >= current.onlineDelay;
		if (online)
			status[4] |= 0x02;
		else
			status[4] &= static_cast<uint8_t>(~0x02);
	}
	return {DeviceReply{netid::ResetStatus, std::move(status)}};
}

std::vector<DeviceReply> SimulatedDevice::onProtobuf(const HostMessage& message) {
	const auto request = proto::parseRequest(message.payload);
	if (!request)
		return {};
	std::lock_guard lock(stateMutex);
	if (request->protoId == proto::ProtoIdGetClientId) {
		auto id = current.clientId;
		// Works on a copy of the profile's id: with a base of 100, successive requests get 100,
		// 101 and so on.
		if (id && current.newClientIdPerRequest)
			*id += clientIdsHandedOut++;
		return {DeviceReply{netid::ExtendedCommand, proto::clientIdReply(id)}};
	}
	if (request->protoId != proto::ProtoIdNetworkMutex)
		return {};
	const auto mutex = proto::parseNetworkMutex(request->body);
	if (!mutex)
		return {};
	if (request->apiCommand == proto::ApiCommandGet) {
		if (mutex->networks.empty())
			return {};
		// Reports on the first network alone, even when the request lists several.
		return {DeviceReply{netid::ExtendedCommand, proto::networkMutexReply(mutexes.status(mutex->networks.front()))}};
	}
	// A return code set in the profile answers every request, whatever the
	// table says.
	const int32_t forced = current.mutexReturnCode;
	MutexTable::Outcome outcome;
	// A forced return code bypasses the table, which stays as it was.
	if (forced == 0) {
		outcome = mutexes.put(*mutex);
	} else {
		outcome.returnCode = forced;
		// This forced code still comes with an acquired event naming the requester, unless the
		// request was a release.
		if (forced == MutexAlreadyHeld && !mutex->release) {
			proto::NetworkMutexFields event;
			event.networks = mutex->networks;
			event.clientId = mutex->clientId;
			event.event = MutexEventAcquired;
			outcome.event = event;
		}
	}
	std::vector<DeviceReply> replies{
	    DeviceReply{netid::ExtendedCommand, genericReturnReply(extended::ProtobufAPI, outcome.returnCode)}};
	// The event is added after the return code, and deliver keeps that order on the wire.
	if (current.sendMutexEvents && outcome.event)
		replies.push_back(DeviceReply{netid::ExtendedCommand, proto::networkMutexReply(*outcome.event)});
	return replies;
}

std::vector<DeviceReply> SimulatedDevice::onLiveData(const HostMessage& message) {
	// [u32 version][u32 command][u32 handle, for all but ClearAll]...
	const std::vector<uint8_t>& body = message.payload;
	if (body.size() < 12 || readU32(body, 0) != 1)
		return {};
	const uint32_t requested = readU32(body, 4);
	const uint32_t handle = readU32(body, 8);
	std::lock_guard lock(stateMutex);
	// With a status other than 0 the request is refused: the body is not applied, but the reply
	// still carries the handle, the command and that status.
	if (current.liveDataStatus == 0)
		liveData.apply(body);
	return {DeviceReply{netid::ExtendedCommand, liveDataResultReply(handle, requested, current.liveDataStatus)}};
}

size_t SimulatedDevice::sendLiveDataValues(int64_t value) {
	std::vector<std::vector<uint8_t>> records;
	{
		std::lock_guard lock(stateMutex);
		// Records are collected under the lock and sent after it is released, since sendToHost
		// takes the same mutex.
		records = liveData.valueRecords(value);
	}
	size_t sent = 0;
	for (const auto& record : records)
		sent += sendToHost(netid::ExtendedCommand, record) ? 1 : 0;
	return sent;
}

std::map<LiveDataSignalBytes, int64_t> SimulatedDevice::liveDataSetValues() const {
	std::lock_guard lock(stateMutex);
	return liveData.setValues();
}

void SimulatedDevice::receiveFromHost(const uint8_t* data, size_t size) {
	// Held until every message in these bytes has been handled, so input from two threads is never
	// interleaved.
	std::lock_guard lock(parseMutex);
	{
		std::lock_guard stateLock(stateMutex);
		// Taken from the profile on each call, so a change through updateProfile applies from the
		// next bytes on.
		parser.setVerifyChecksum(current.verifyChecksum);
	}
	bool records = false;
	{
		std::lock_guard stateLock(stateMutex);
		records = current.channelRecords;
	}
	if (records) {
		// Host bytes arrive wrapped in channel records here; the reader unwraps them before the
		// frame parser sees them.
		const std::vector<uint8_t> plain = recordReader.feed(data, size);
		for (HostFrame& frame : parser.feed(plain))
			handle(interpret(std::move(frame)));
		return;
	}
	for (HostFrame& frame : parser.feed(data, size))
		handle(interpret(std::move(frame)));
}

void SimulatedDevice::handle(HostMessage message) {
	// Worked out before the message is moved into the log, because deliver needs it afterwards.
	const auto key = CommandKey::For(message);
	Handler handler;
	{
		std::lock_guard lock(stateMutex);
		if (key) {
			const auto found = handlers.find(*key);
			// Copied so that it can run without the lock, even if setHandler replaces it
			// meanwhile.
			if (found != handlers.end())
				handler = found->second;
		} else if (message.kind == HostMessage::Kind::Transmit) {
			handler = transmitHandler;
		}
	}
	// Side effects first, then the log entry, then the replies: whoever sees
	// a message in the log also sees what it changed.
	std::vector<DeviceReply> replies;
	if (handler)
		replies = handler(message);
	// Noted before the log entry is made, so a test woken by the log finds the transmitted frame
	// too.
	transmitLog.note(message);
	{
		std::lock_guard lock(logMutex);
		log.push_back(std::move(message));
	}
	logSignal.notify_all();
	deliver(key ? &*key : nullptr, std::move(replies));
}

void SimulatedDevice::deliver(const CommandKey* key, std::vector<DeviceReply> replies) {
	if (replies.empty())
		return;
	Behaviour behaviour;
	ReplyForm form;
	bool records = false;
	{
		std::lock_guard lock(stateMutex);
		// A message without a key, or one whose key has no behaviour of its own, gets the default
		// behaviour.
		const auto found = key ? behaviours.find(*key) : behaviours.end();
		behaviour = found != behaviours.end() ? found->second : defaultBehaviour;
		form = current.replyForm;
		records = current.channelRecords;
	}
	if (!behaviour.answer)
		return;
	std::vector<uint8_t> bytes;
	for (DeviceReply& reply : replies) {
		// The override comes before mutate, so a mutation that looks at the NetID sees the
		// replaced one.
		if (behaviour.netIdOverride)
			reply.netId = *behaviour.netIdOverride;
		if (behaviour.mutate)
			behaviour.mutate(reply);
		const std::vector<uint8_t> framed = frameAs(reply, form, records);
		// A reply that cannot be framed is counted and skipped; the others still go out.
		if (framed.empty()) {
			std::lock_guard lock(stateMutex);
			deviceState.unsendable++;
			continue;
		}
		for (int i = 0; i < behaviour.repeat; i++)
			bytes.insert(bytes.end(), framed.begin(), framed.end());
	}
	if (bytes.empty())
		return;
	// All replies to one message leave in a single piece, so a delay holds them back together.
	if (behaviour.delay.count() > 0)
		scheduleLate(behaviour.delay, std::move(bytes));
	else
		emit(bytes);
}

// Bytes go either to the callback or to the queue, never both. The callback runs under
// outputMutex, which keeps the calls of different threads apart; setOutput and takeOutput take the
// same mutex.
void SimulatedDevice::emit(const std::vector<uint8_t>& bytes) {
	std::lock_guard lock(outputMutex);
	if (output) {
		output(bytes);
		return;
	}
	queued.insert(queued.end(), bytes.begin(), bytes.end());
	outputSignal.notify_all();
}

void SimulatedDevice::scheduleLate(std::chrono::milliseconds delay, std::vector<uint8_t> bytes) {
	{
		std::lock_guard lock(lateMutex);
		if (stopLate)
			return;
		// The running number settles equal due times, so replies due together leave in the order
		// they were scheduled.
		Pending pending{std::chrono::steady_clock::now() + delay, lateOrder++, std::move(bytes)};
		const auto at = std::upper_bound(late.begin(), late.end(), pending, [](const Pending& a, const Pending& b) {
			return a.due < b.due || (a.due == b.due && a.order < b.order);
		});
		late.insert(at, std::move(pending));
		// The thread is started by the first late reply, so a device that never delays has none.
		if (!lateThread.joinable())
			lateThread = std::thread([this] { runLate(); });
	}
	// The thread may be waiting for a later reply than the one just inserted, so it has to look
	// again.
	lateSignal.notify_all();
}

// Goes back to the top after each wait, because a wake-up may mean a stop, an earlier reply or
// nothing at all.
void SimulatedDevice::runLate() {
	std::unique_lock lock(lateMutex);
	while (!stopLate) {
		if (late.empty()) {
			lateSignal.wait(lock);
			continue;
		}
		const auto due = late.front().due;
		if (std::chrono::steady_clock::now() < due) {
			lateSignal.wait_until(lock, due);
			continue;
		}
		std::vector<uint8_t> bytes = std::move(late.front().bytes);
		late.erase(late.begin());
		// Released while sending so that a slow output callback does not block scheduleLate or the
		// destructor.
		lock.unlock();
		emit(bytes);
		lock.lock();
	}
}

// Waits for a running callback to return, so the old one is not called after this. Bytes already
// queued stay there, and an empty function switches back to queueing.
void SimulatedDevice::setOutput(Output newOutput) {
	std::lock_guard lock(outputMutex);
	output = std::move(newOutput);
}

std::vector<uint8_t> SimulatedDevice::takeOutput() {
	std::lock_guard lock(outputMutex);
	std::vector<uint8_t> out;
	out.swap(queued);
	return out;
}

// Counts queued bytes without removing them. While an output callback is set the queue does not
// grow.
bool SimulatedDevice::waitForOutput(size_t bytes, std::chrono::milliseconds timeout) {
	std::unique_lock lock(outputMutex);
	return outputSignal.wait_for(lock, timeout, [&] { return queued.size() >= bytes; });
}

DeviceProfile SimulatedDevice::profile() const {
	std::lock_guard lock(stateMutex);
	return current;
}

void SimulatedDevice::updateProfile(const std::function<void(DeviceProfile&)>& change) {
	std::lock_guard lock(stateMutex);
	// The change runs under the lock, so other threads see all of its edits or none.
	change(current);
}

DeviceState SimulatedDevice::state() const {
	std::lock_guard lock(stateMutex);
	return deviceState;
}

void SimulatedDevice::setBehaviour(const CommandKey& key, Behaviour behaviour) {
	std::lock_guard lock(stateMutex);
	behaviours[key] = std::move(behaviour);
}

void SimulatedDevice::setDefaultBehaviour(Behaviour behaviour) {
	std::lock_guard lock(stateMutex);
	defaultBehaviour = std::move(behaviour);
}

void SimulatedDevice::clearBehaviours() {
	std::lock_guard lock(stateMutex);
	behaviours.clear();
	defaultBehaviour = Behaviour::Normal();
}

// An empty handler removes the entry, a built-in one included; the command is then logged but not
// answered.
void SimulatedDevice::setHandler(const CommandKey& key, Handler handler) {
	std::lock_guard lock(stateMutex);
	if (handler)
		handlers[key] = std::move(handler);
	else
		handlers.erase(key);
}

void SimulatedDevice::setTransmitHandler(Handler handler) {
	std::lock_guard lock(stateMutex);
	transmitHandler = std::move(handler);
}

void SimulatedDevice::acceptUnframed(uint8_t lead, size_t length) {
	std::lock_guard lock(parseMutex);
	parser.acceptUnframed(lead, length);
}

std::vector<HostMessage> SimulatedDevice::received() const {
	std::lock_guard lock(logMutex);
	return log;
}

size_t SimulatedDevice::count(const CommandKey& key) const {
	std::lock_guard lock(logMutex);
	return static_cast<size_t>(
	    std::count_if(log.begin(), log.end(), [&key](const HostMessage& m) { return CommandKey::For(m) == key; }));
}

// Searches from the start of the log, so a message that came before the call also matches, and the
// oldest match is returned. Call clearReceived first to wait for a new one. Empty on timeout.
std::optional<HostMessage> SimulatedDevice::waitFor(const CommandKey& key, std::chrono::milliseconds timeout) const {
	std::unique_lock lock(logMutex);
	std::optional<HostMessage> found;
	logSignal.wait_for(lock, timeout, [&] {
		const auto it =
		    std::find_if(log.begin(), log.end(), [&key](const HostMessage& m) { return CommandKey::For(m) == key; });
		if (it == log.end())
			return false;
		// Copied while the lock is held, as the log may grow or be cleared as soon as it is
		// released.
		found = *it;
		return true;
	});
	return found;
}

bool SimulatedDevice::waitForCount(const CommandKey& key, size_t wanted, std::chrono::milliseconds timeout) const {
	std::unique_lock lock(logMutex);
	return logSignal.wait_for(lock, timeout, [&] {
		return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&key](const HostMessage& m) {
			       return CommandKey::For(m) == key;
		       })) >= wanted;
	});
}

// Leaves transmitLog alone, which has its own clear.
void SimulatedDevice::clearReceived() {
	std::lock_guard lock(logMutex);
	log.clear();
}

HostFrameParserStats SimulatedDevice::parserStats() const {
	std::lock_guard lock(parseMutex);
	return parser.stats();
}

std::vector<uint8_t> SimulatedDevice::frame(const DeviceReply& reply) const {
	ReplyForm form;
	bool records = false;
	{
		std::lock_guard lock(stateMutex);
		form = current.replyForm;
		records = current.channelRecords;
	}
	return frameAs(reply, form, records);
}

std::vector<uint8_t> SimulatedDevice::frameAs(const DeviceReply& reply, ReplyForm form, bool channelRecords) {
	// With channel records, an SD card read goes out in its own record type with no device frame,
	// and the first 4 payload bytes are left out.
	if (channelRecords && reply.sdCardRead && reply.payload.size() >= 4)
		return buildChannelRecord(channelrecord::SDCardRead,
		                          std::vector<uint8_t>(reply.payload.begin() + 4, reply.payload.end()));
	const std::vector<uint8_t> framed = buildDeviceFrame(reply.netId, reply.payload, form);
	// An empty result is passed on unwrapped, so callers can still tell that the reply could not
	// be framed.
	if (!channelRecords || framed.empty())
		return framed;
	return buildChannelRecord(channelrecord::ChannelData, framed);
}

// Sends without a request and past all behaviours, so a silent or late default does not affect it.
bool SimulatedDevice::sendToHost(uint16_t netId, const std::vector<uint8_t>& payload) {
	const std::vector<uint8_t> bytes = frame(DeviceReply{netId, payload});
	if (bytes.empty()) {
		std::lock_guard lock(stateMutex);
		deviceState.unsendable++;
		return false;
	}
	emit(bytes);
	return true;
}

void SimulatedDevice::sendRawBytes(const std::vector<uint8_t>& bytes) {
	if (!bytes.empty())
		emit(bytes);
}

bool SimulatedDevice::sendRecord(const BusRecord& record) {
	const std::vector<uint8_t> payload = buildRecord(record);
	// A record that cannot be built returns false here and is not counted as unsendable.
	return !payload.empty() && sendToHost(recordNetId(record), payload);
}

bool SimulatedDevice::streamBusRecords(StreamSpec spec) {
	if (spec.records.empty() || spec.recordsPerSecond < 0)
		return false;
	// Tries every record before starting, so a bad one is reported to the caller and not lost
	// inside the thread.
	for (const BusRecord& record : spec.records) {
		const std::vector<uint8_t> payload = buildRecord(record);
		if (payload.empty() || frame(DeviceReply{recordNetId(record), payload}).empty())
			return false;
	}
	std::thread finished;
	{
		std::lock_guard lock(streamMutex);
		if (streaming)
			return false;
		// The thread of an ended stream is still joinable, and assigning over a joinable
		// std::thread ends the program. It is moved out and joined first, outside the lock.
		// Setting streaming here already turns away a second caller during that gap.
		finished = std::move(streamThread);
		streaming = true;
		stopStreaming = false;
		streamed = 0;
	}
	if (finished.joinable())
		finished.join();
	std::lock_guard lock(streamMutex);
	streamThread = std::thread([this, spec = std::move(spec)]() mutable { runStream(std::move(spec)); });
	return true;
}

void SimulatedDevice::runStream(StreamSpec spec) {
	const bool paced = spec.recordsPerSecond > 0;
	uint64_t ticksPerRecord = spec.ticksPerRecord;
	if (ticksPerRecord == 0) {
		// Makes timestamps follow the pace: 1000 records a second gives 1e9 / 25 / 1000 = 40000
		// ticks. At least 1 is used, so very high rates do not round to 0 and repeat a timestamp.
		ticksPerRecord = paced ? std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(1e9 / NanosecondsPerTick /
		                                                                                  spec.recordsPerSecond)))
		                       : UnpacedTicksPerRecord;
	}
	const auto start = std::chrono::steady_clock::now();
	std::vector<uint8_t> chunk;
	size_t inChunk = 0;
	for (size_t i = 0; i < spec.count && !stopStreaming; i++) {
		// Goes round the given records: with three of them, the fifth one sent is the second
		// again, with a new timestamp.
		BusRecord record = spec.records[i % spec.records.size()];
		setRecordTicks(record, spec.firstTick + i * ticksPerRecord);
		const std::vector<uint8_t> bytes = frame(DeviceReply{recordNetId(record), buildRecord(record)});
		if (paced) {
			// Due times count from the start and not from the previous record, so small delays do
			// not add up. At 1000 a second, record 500 is due after 0.5 s.
			const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
			                             std::chrono::duration<double>(double(i) / spec.recordsPerSecond));
			std::unique_lock lock(streamMutex);
			// Sleeps until the due time, but a stop request ends the wait early.
			if (streamSignal.wait_until(lock, due, [this] { return stopStreaming.load(); }))
				break;
			// Unlocked before sending so that stopStream is not held up by the output.
			lock.unlock();
			emit(bytes);
			streamed++;
			continue;
		}
		chunk.insert(chunk.end(), bytes.begin(), bytes.end());
		inChunk++;
		// Unpaced records are gathered and sent once the chunk reaches 16384 bytes; they count as
		// streamed when the chunk goes out.
		if (chunk.size() >= StreamChunkBytes) {
			emit(chunk);
			streamed += inChunk;
			chunk.clear();
			inChunk = 0;
		}
	}
	// Sends what is left over, also after a stop request.
	if (!chunk.empty()) {
		emit(chunk);
		streamed += inChunk;
	}
	{
		std::lock_guard lock(streamMutex);
		streaming = false;
	}
	streamSignal.notify_all();
}

// Returns true at once when no stream is running. It does not stop one; a false result leaves it
// going.
bool SimulatedDevice::waitForStreamEnd(std::chrono::milliseconds timeout) {
	std::unique_lock lock(streamMutex);
	return streamSignal.wait_for(lock, timeout, [this] { return !streaming; });
}

void SimulatedDevice::stopStream() {
	std::thread running;
	{
		std::lock_guard lock(streamMutex);
		stopStreaming = true;
		// Moved out under the lock and joined after it, because runStream needs streamMutex to
		// finish. With no thread to join, the call does nothing more.
		running = std::move(streamThread);
	}
	streamSignal.notify_all();
	if (running.joinable())
		running.join();
}

} // namespace velnor::sim
