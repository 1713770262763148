#pragma once

// SimulatedDevice: a stand-in for an interface device's firmware, for tests
// that have no hardware. It speaks the device byte protocol from the device's
// side and is written from the protocol's byte layouts only; it never calls
// the library's packetizer, encoder, decoder or codecs.
//
//   receiveFromHost(bytes)  host packets in, in any split of the byte stream
//   output                  device packets out, through the callback given to
//                           setOutput, or queued for takeOutput/waitForOutput
//   received()/waitFor()    every host message seen, in order, for inspection
//
// Each host command is answered by the handler registered for its key (a
// one-byte command, or an extended command id) and the answer is then shaped
// by the behaviour set for that key: answered normally, silent, late, twice,
// or on a wrong network / with altered bytes. Built-in handlers cover what a
// host runs to open a device, keep it alive and take it online: serial
// number, versions, component versions, settings read/write, status (with an
// online bit once network communication is enabled), network communication
// on/off, keep-alive, LED, hardware and logical-disk information, client id,
// network mutexes and the status of live-data requests (open clears them).
// Further commands (scripts, ...) are added with setHandler; SimulatedDisk
// (simdisk.h) adds the disk requests. A transport in front of it only moves
// the two byte streams: SimulatedDriver (simulateddriver.h) connects it to
// the library in-process; a daemon over TCP can do the same.
//
// Bus traffic: sendRecord sends one CAN, CAN FD, LIN, FlexRay or Ethernet
// receive record; streamBusRecords sends many, paced or as fast as the output
// takes them, each with its own tick timestamp.
//
// Threads: every public function may be called from any thread. The output
// callback runs on the calling thread of receiveFromHost, on the thread that
// sends late answers, or on the streaming thread, never two at once; it must
// not call receiveFromHost or setOutput. Handlers run on the receiveFromHost
// thread without the device's locks held and must not call receiveFromHost.

#include "test/doubles/simchannelrecords.h"
#include "test/doubles/simframing.h"
#include "test/doubles/simlivedata.h"
#include "test/doubles/simmutex.h"
#include "test/doubles/simrecords.h"
#include "test/doubles/simreplies.h"
#include "test/doubles/simtransmit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velnor::sim {

// What the host sent, as the device understood it.
struct HostMessage {
	enum class Kind {
		Command,         // a one-byte command (MAIN51 short or command long; the LED state on NetID 0)
		ExtendedCommand, // Command 0xF0 carrying [u16 id][u16 length][body]
		Transmit,        // network long form: a frame for a bus (or NetID 37)
		Raw,             // a short form the device does not read as a command
		Unframed,        // a fixed-length request written without framing
	};
	Kind kind = Kind::Raw;
	HostFrame::Form form = HostFrame::Form::Short;
	uint16_t netId = 0;
	uint8_t command = 0;     // Command and ExtendedCommand (0xF0); Unframed: the lead byte
	uint16_t extendedId = 0; // ExtendedCommand
	// Command: its arguments; ExtendedCommand: the body; Transmit: the bytes
	// after the NetID field; Raw: the bytes after the header byte; Unframed:
	// the bytes after the lead byte.
	std::vector<uint8_t> payload;
	// An extended envelope whose length field disagrees with the bytes sent
	// (the body then holds what was sent), or a 0xF0 too short for an id.
	bool malformed = false;
	std::vector<uint8_t> wire; // the packet, sync byte to checksum
	std::chrono::steady_clock::time_point received;
};

// Key of the handler and behaviour tables.
struct CommandKey {
	uint8_t command = 0;
	std::optional<uint16_t> extendedId;
	bool unframed = false;

	static CommandKey Of(uint8_t command) { return {command, std::nullopt, false}; }
	static CommandKey Extended(uint16_t id) { return {command::ExtendedCommand, id, false}; }
	// An unframed request, by its lead byte.
	static CommandKey Unframed(uint8_t lead) { return {lead, std::nullopt, true}; }
	static std::optional<CommandKey> For(const HostMessage& message);
	auto operator<=>(const CommandKey&) const = default;
};

// One device packet before framing.
struct DeviceReply {
	uint16_t netId = 0;
	std::vector<uint8_t> payload;
	// A raw SD read's sector: in a record stream it goes out as an SD-card
	// read record holding the bytes after the u32 sector field.
	bool sdCardRead = false;
};

// How the replies of a command are delivered. The command's side effects
// (network communication on, LED state, stored settings) happen regardless.
struct Behaviour {
	bool answer = true;
	std::chrono::milliseconds delay{0};
	int repeat = 1;                           // each reply sent this many times
	std::optional<uint16_t> netIdOverride;    // send on this network instead
	std::function<void(DeviceReply&)> mutate; // last change before framing

	static Behaviour Normal() { return {}; }
	static Behaviour Silent();
	static Behaviour Late(std::chrono::milliseconds delay);
	static Behaviour Twice();
	// DEVICE_STATUS by default: the host reads it as a raw message, so every
	// reply arrives as the wrong class.
	static Behaviour WrongNetwork(uint16_t netId = netid::DeviceStatus);
	// For one-byte commands: the reply carries another command byte.
	static Behaviour WrongCommandByte(uint8_t byte);
};

// What the device reports about itself. Changeable at any time.
struct DeviceProfile {
	std::string serial = "SD0001";
	std::optional<std::array<uint8_t, 6>> mac;
	std::optional<std::array<uint8_t, 16>> boardSerial;
	AppVersion mainVersion{1, 0};
	std::vector<std::optional<AppVersion>> secondaryVersions;
	std::vector<ComponentVersionEntry> componentVersions;
	uint8_t settingsResult = 0;
	std::vector<uint8_t> settingsImage = makeSettingsImage({});
	// The status record (NetID 54) without the online bit, which the device
	// sets in byte 4 bit 1 itself.
	std::vector<uint8_t> statusRecord = std::vector<uint8_t>(26, 0);
	bool reportsOnline = true;
	// Time from enabling network communication until the status shows it.
	std::chrono::milliseconds onlineDelay{0};
	HardwareInfoFields hardwareInfo;
	LogicalDiskInfoFields logicalDisk;
	std::optional<uint32_t> clientId = 1;
	// Each client-id request gets the next id from clientId on, as each
	// client of a shared device gets its own.
	bool newClientIdPerRequest = false;
	// 0: locks are granted or refused by the device's mutex table; any other
	// code answers every lock and release.
	int32_t mutexReturnCode = 0;
	uint32_t liveDataStatus = 0; // status of every live-data request (0 success)
	bool sendMutexEvents = true; // Acquired / Released after an accepted lock / unlock
	bool verifyChecksum = true;  // false for hosts that send checksum 0
	ReplyForm replyForm = ReplyForm::Auto;
	// Speak the record stream of the multi-channel models (simchannelrecords.h)
	// instead of the plain byte protocol.
	bool channelRecords = false;
};

// The device's own state, changed by the host's commands.
struct DeviceState {
	bool networkEnabled = false;
	uint32_t networkTimeoutMs = 0; // the time-out sent with the last enable
	std::optional<uint8_t> ledState;
	size_t keepAlives = 0;
	size_t settingsWrites = 0;   // accepted SetSettings
	size_t settingsRejected = 0; // SetSettings with a wrong length or checksum
	size_t unsendable = 0;       // replies too large for any packet form
};

struct StreamSpec {
	std::vector<BusRecord> records; // sent in turn, from the first again after the last
	size_t count = 0;
	double recordsPerSecond = 0; // 0: as fast as the output takes them
	uint64_t firstTick = 0;
	// 0: the record interval in 25-ns ticks at the given rate, or 40 ticks
	// (1 us) when unpaced.
	uint64_t ticksPerRecord = 0;
};

class SimulatedDevice {
public:
	using Output = std::function<void(const std::vector<uint8_t>&)>;
	using Handler = std::function<std::vector<DeviceReply>(const HostMessage&)>;

	explicit SimulatedDevice(DeviceProfile profile = {});
	~SimulatedDevice();
	SimulatedDevice(const SimulatedDevice&) = delete;
	SimulatedDevice& operator=(const SimulatedDevice&) = delete;

	// Host to device.
	void receiveFromHost(const uint8_t* data, size_t size);
	void receiveFromHost(const std::vector<uint8_t>& bytes) { receiveFromHost(bytes.data(), bytes.size()); }

	// Device to host. With no callback the bytes are queued. Setting a
	// callback waits until a callback in progress has returned.
	void setOutput(Output output);
	std::vector<uint8_t> takeOutput();
	// Waits until at least `bytes` bytes are queued.
	bool waitForOutput(size_t bytes, std::chrono::milliseconds timeout);

	DeviceProfile profile() const;
	void updateProfile(const std::function<void(DeviceProfile&)>& change);
	DeviceState state() const;

	void setBehaviour(const CommandKey& key, Behaviour behaviour);
	// For every key without a behaviour of its own.
	void setDefaultBehaviour(Behaviour behaviour);
	void clearBehaviours();
	// Replaces the handler of a key; an empty handler removes it (the
	// command is then logged and not answered).
	void setHandler(const CommandKey& key, Handler handler);
	// Frames in the network long form; not answered unless set.
	void setTransmitHandler(Handler handler);
	// From now on a run of `length` bytes starting with `lead` where a packet
	// is expected is one request, handled under CommandKey::Unframed(lead).
	void acceptUnframed(uint8_t lead, size_t length);

	std::vector<HostMessage> received() const;
	size_t count(const CommandKey& key) const;
	// The first message with that key, waiting for it when none came yet.
	std::optional<HostMessage> waitFor(const CommandKey& key, std::chrono::milliseconds timeout) const;
	bool waitForCount(const CommandKey& key, size_t count, std::chrono::milliseconds timeout) const;
	void clearReceived();
	HostFrameParserStats parserStats() const;
	// Every frame the host transmitted, in either form, as the bus carries it.
	const TransmitLog& transmitted() const { return transmitLog; }
	TransmitLog& transmitted() { return transmitLog; }

	// Unsolicited traffic. Each returns false when there is nothing it can send.
	bool sendToHost(uint16_t netId, const std::vector<uint8_t>& payload);
	void sendRawBytes(const std::vector<uint8_t>& bytes);
	bool sendRecord(const BusRecord& record);
	// One live-data value record for each subscription the host made, every
	// signal at `value`; the number sent.
	size_t sendLiveDataValues(int64_t value);
	// The last value the host set for each signal.
	std::map<LiveDataSignalBytes, int64_t> liveDataSetValues() const;
	// Starts streaming on a thread of its own; false while a stream runs or
	// when one of its records cannot be built.
	bool streamBusRecords(StreamSpec spec);
	bool waitForStreamEnd(std::chrono::milliseconds timeout);
	void stopStream();
	size_t streamedRecords() const { return streamed.load(); }

private:
	struct Pending {
		std::chrono::steady_clock::time_point due;
		uint64_t order;
		std::vector<uint8_t> bytes;
	};

	mutable std::mutex stateMutex;
	DeviceProfile current;
	MutexTable mutexes;
	LiveDataTable liveData;
	uint32_t clientIdsHandedOut = 0;
	std::vector<uint8_t> defaultSettingsImage;
	DeviceState deviceState;
	std::chrono::steady_clock::time_point enabledAt;
	std::map<CommandKey, Handler> handlers;
	Handler transmitHandler;
	std::map<CommandKey, Behaviour> behaviours;
	Behaviour defaultBehaviour;

	mutable std::mutex parseMutex;
	HostFrameParser parser;
	HostRecordReader recordReader;

	mutable std::mutex logMutex;
	mutable std::condition_variable logSignal;
	std::vector<HostMessage> log;
	TransmitLog transmitLog;

	std::mutex outputMutex;
	std::condition_variable outputSignal;
	Output output;
	std::vector<uint8_t> queued;

	std::mutex lateMutex;
	std::condition_variable lateSignal;
	std::vector<Pending> late;
	uint64_t lateOrder = 0;
	bool stopLate = false;
	std::thread lateThread;

	std::mutex streamMutex;
	std::condition_variable streamSignal;
	std::thread streamThread;
	bool streaming = false;
	std::atomic<bool> stopStreaming{false};
	std::atomic<size_t> streamed{0};

	void installBuiltInHandlers();
	void handle(HostMessage message);
	void deliver(const CommandKey* key, std::vector<DeviceReply> replies);
	void emit(const std::vector<uint8_t>& bytes);
	void scheduleLate(std::chrono::milliseconds delay, std::vector<uint8_t> bytes);
	void runLate();
	void runStream(StreamSpec spec);
	bool waitForLog(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;
	std::vector<uint8_t> frame(const DeviceReply& reply) const;
	static std::vector<uint8_t> frameAs(const DeviceReply& reply, ReplyForm form, bool channelRecords);

	std::vector<DeviceReply> onEnableNetwork(const HostMessage& message);
	std::vector<DeviceReply> onSetSettings(const HostMessage& message);
	std::vector<DeviceReply> onStatus();
	std::vector<DeviceReply> onProtobuf(const HostMessage& message);
	std::vector<DeviceReply> onLiveData(const HostMessage& message);
};

// The checksum of a written settings structure: 16-bit words, each bit fed
// into a 0xA001 feedback register. Empty for an odd byte count.
std::optional<uint16_t> settingsChecksum(const std::vector<uint8_t>& structure);

} // namespace velnor::sim
