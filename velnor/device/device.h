#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/communication.h"
#include "velnor/communication/decoder.h"
#include "velnor/communication/driver.h"
#include "velnor/communication/encoder.h"
#include "velnor/communication/message/aerlocommandpacket.h"
#include "velnor/communication/message/canmessage.h"
#include "velnor/communication/message/componentversionsmessage.h"
#include "velnor/communication/message/ethphymessage.h"
#include "velnor/communication/message/gptpstatus.h"
#include "velnor/communication/message/hardwareinfo.h"
#include "velnor/communication/message/livedatamessage.h"
#include "velnor/communication/message/message.h"
#include "velnor/communication/message/network.h"
#include "velnor/communication/message/networkmutexmessage.h"
#include "velnor/communication/message/resetstatusmessage.h"
#include "velnor/communication/message/supportedfeaturesmessage.h"
#include "velnor/communication/message/tc10statusmessage.h"
#include "velnor/communication/message/versionmessage.h"
#include "velnor/communication/packetizer.h"
#include "velnor/device/devicetype.h"
#include "velnor/device/founddevice.h"
#include "velnor/device/io.h"
#include "velnor/device/periodic.h"
#include "velnor/device/pollerthread.h"
#include "velnor/device/scrivoheader.h"
#include "velnor/device/teskdevice.h"
#include "velnor/device/tree/bootloaderpipeline.h"
#include "velnor/device/tree/chipinfo.h"
#include "velnor/device/versionreport.h"
#include "velnor/disk/diskdetails.h"
#include "velnor/disk/diskdriver.h"
#include "velnor/disk/kovclock.h"
#include "velnor/disk/zylmetadata.h"
#include "velnor/disk/zylparser.h"

#include <any>
#include <array>
#include <atomic>
#include <chrono>
#include <concurrentqueue/blockingconcurrentqueue.h>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velnor {

class DeviceExtension;
class IDeviceSettings;
class MACsecConfig;
class ScriptStatusMessage;

namespace FlexRay {
class Controller;
}

// One interface device. Models derive from it and change it through the
// virtual operations; the finder builds them with std::make_shared and callers
// own them through std::shared_ptr. The record lives inside the object and is
// never moved, because transports keep references to it.
//
// Data members are public: the models, the extensions and the front end (which
// registers its callback on `com`) work on them directly.
class Device {
public:
	// Handed unchanged to the extensions' open hooks; the library tests no flag.
	enum class OpenFlags : uint32_t {
		None = 0,
	};
	enum class OpenStatusType : uint32_t {
		Progress = 0,
		Question = 1,
	};
	enum class OpenDirective : uint32_t {
		Continue = 0,
		Abort = 1,
	};
	using OpenStatusHandler =
	    std::function<OpenDirective(OpenStatusType, const std::string& text, std::optional<double> progress)>;
	// Ignores its arguments and answers Continue.
	static const OpenStatusHandler DefaultOpenStatusHandler;

	// One wireless capture upload, passed to the capture callbacks by value.
	struct AerloUpload {
		bool flagBit2 = false;
		bool flagBit3 = false;
		bool flagBit0 = false;
		bool flagBit1 = false;
		uint32_t captureValue = 0;
		uint16_t captureNibble = 0;
		uint16_t captureWord = 0;
		uint32_t uploadFirst = 0;
		uint32_t uploadSecond = 0;
	};

	// Keys of the script-status callbacks, one per field of the status reply.
	enum class ScriptStatus : uint8_t {
		ScrivoRunning = 0,
		ReplyWord4 = 1,
		ReplyWord8 = 2,
		ReplyWord12 = 3,
		ReplyWord16 = 4,
		ReplyWord20 = 5,
		LastSector = 6,
		ReplyWord28 = 7,
		ReplyQuad32 = 8,
		ReplyHalf44 = 9,
		ScrivoVersion = 10,
		ReplyHalf48 = 11,
		ReplyByte58 = 12,
		ReplyByte59 = 13,
		ReplyHalf62 = 14,
		ReplyWord12Changed = 15,
		ReplyFlag1 = 16,
	};

	// How long the heartbeat lets a device be silent. Tests shorten them; the
	// library never changes them. Read when the heartbeat starts.
	struct HeartbeatTiming {
		// After open, before the first probe may go out.
		std::chrono::milliseconds grace{7500};
		// Without any message, before the device is probed.
		std::chrono::milliseconds quiet{110};
		// For any message after the probe, before the device is closed.
		std::chrono::milliseconds probeAnswer{3500};
	};

	// The answer of a formatting progress handler.
	enum class DiskFormatDirective : uint8_t {
		Continue = 0,
		Stop = 1,
	};
	// Called with the amount formatted and the total.
	using DiskFormatProgressHandler = std::function<DiskFormatDirective(uint64_t done, uint64_t total)>;

	struct SleepCallback {
		std::function<void(uint16_t)> callback;
		bool notified = false;
	};
	struct VINCallback {
		std::function<void()> callback;
		bool notified = false;
	};

	// Whether a serial text is read as a decimal number: a single digit, or a
	// text whose first two characters are digits.
	static bool SerialStringIsNumeric(const std::string& serial);
	// 0 when the text is neither a decimal number that fits an int32 nor six
	// base-36 characters.
	static uint32_t SerialStringToNum(const std::string& serial);
	// "0" for numbers that have no text form.
	static std::string SerialNumToString(uint32_t serial);

	Device(const Device&) = delete;
	Device& operator=(const Device&) = delete;

	// Stops polling, closes the device if it is open and joins its threads.
	virtual ~Device();

	virtual uint16_t getProductID() const = 0;
	// The same empty list object for models without chips.
	virtual const std::vector<ChipInfo>& getChipInfo() const;
	virtual BootloaderPipeline getBootloader();
	virtual bool supportsSwVersionValidate() const { return true; }
	virtual std::string getProductName() const;
	// A closed device gives false with DeviceCurrentlyClosed. May run on the
	// heartbeat thread; it does not wait for that thread. Closes are
	// serialised: one that comes while another runs waits for it.
	virtual bool close();
	virtual bool isOnline() const { return online; }
	virtual bool isOpen() const;
	virtual bool isDisconnected() const;
	// Enables the networks, waits up to 5 s for the status record to show
	// them enabled and starts the keep-alive. A false result may leave network
	// communication enabled; goOffline switches it back.
	virtual bool goOnline();
	// Stops the keep-alive before it disables network communication. On a
	// disconnected device nothing is sent and the result is true.
	virtual bool goOffline();
	virtual bool enableLogData();
	virtual bool disableLogData();
	virtual bool reconnect(std::chrono::milliseconds timeout, std::chrono::milliseconds interval);
	virtual std::optional<uint64_t> getScrivoStartAddressFlash() const { return std::nullopt; }
	virtual std::optional<uint64_t> getScrivoStartAddressSD() const { return std::nullopt; }
	virtual bool supportsEraseMemory() const { return false; }
	// Compares NetIDs only.
	virtual bool isSupportedRXNetwork(const Network& net) const;
	virtual bool isSupportedTXNetwork(const Network& net) const;
	virtual size_t getNetworkCountByType(Network::Type type) const;
	// Counts from 1; the invalid network when there is no such entry.
	virtual Network getNetworkByNumber(Network::Type type, size_t index) const;
	virtual size_t getEthernetActivationLineCount() const { return 0; }
	virtual size_t getUSBHostPowerCount() const { return 0; }
	virtual bool getBackupPowerSupported() const { return false; }
	virtual std::vector<MiscIOPin> getMiscIO() const { return {}; }
	virtual std::vector<MiscIOPin> getEMiscIO() const { return {}; }
	virtual std::vector<std::shared_ptr<FlexRay::Controller>> getFlexRayControllers() const { return {}; }
	virtual std::vector<VersionReport> getChipVersions(bool refreshComponents = true);
	virtual bool currentDriverSupportsDFU() const { return true; }
	virtual bool getEthPhyRegControlSupported() const { return false; }
	virtual bool supportsAerlo() const { return false; }
	virtual bool supportsLiveData() const { return false; }
	virtual size_t getDiskCount() const { return 0; }
	virtual bool isOnlineSupported() const { return true; }
	virtual bool supportsComponentVersions() const { return !componentVersions.empty(); }
	virtual bool supportsTC10() const { return false; }
	virtual bool supportsGPTP() const { return false; }
	// Writes the configuration's image as the binary file it names; refused
	// for a configuration of another device type or of one without MACsec.
	virtual bool writeMACsecConfig(const MACsecConfig& config);

protected:
	// Construction hooks, called by initialize in this order of slots.
	virtual EventReporter makeEventHandler();
	virtual std::unique_ptr<Packetizer> makePacketizer();
	virtual void setupPacketizer(Packetizer&) {}
	virtual std::unique_ptr<Encoder> makeEncoder();
	virtual void setupEncoder(Encoder&) {}
	virtual std::unique_ptr<Decoder> makeDecoder();
	virtual void setupDecoder(Decoder&) {}
	virtual std::shared_ptr<Communication>
	makeCommunication(std::unique_ptr<Driver> driver, std::function<std::unique_ptr<Packetizer>()> packetizerFactory,
	                  std::unique_ptr<Encoder> encoder, std::unique_ptr<Decoder> decoder);
	// Makes the first packetizer through the factory; an empty factory throws
	// std::bad_function_call.
	virtual void setupCommunication(Communication& c);
	virtual void setupSettings(IDeviceSettings&) {}
	virtual void setupSupportedRXNetworks(std::vector<Network>&) {}
	virtual void setupSupportedTXNetworks(std::vector<Network>&) {}
	virtual void setupExtensions() {}

public:
	virtual bool afterCommunicationOpen() { return true; }
	virtual bool requiresVehiclePower() const { return true; }

protected:
	// A DEVICE_STATUS record, on the communication read thread with its
	// callback mutex held: no requests and no callback changes from here.
	virtual void handleDeviceStatus(const std::shared_ptr<RawMessage>&) {}

public:
	// Opening and closing.
	bool open(OpenFlags flags = OpenFlags::None, OpenStatusHandler handler = DefaultOpenStatusHandler);
	// NoErrorFound when the device answered with the right serial and its
	// versions; otherwise the event that tells why not.
	APIEvent::Type attemptToBeginCommunication();
	APIEvent::Type getCommunicationNotEstablishedError();
	bool firmwareUpdateSupported();
	// Command 0x07; the timeout in milliseconds is carried to the device.
	bool enableNetworkCommunication(bool enable, uint32_t timeout);
	// Command 0xA7 with `ledState`.
	void updateLEDState();

	// Identity.
	// The product name, a space and the serial.
	std::string describe() const;
	// Nanoseconds per device timestamp tick.
	uint16_t getTimestampResolution() const;

	// Versions and identity queries; none reports an event of its own.
	bool refreshComponentVersions();
	std::optional<std::vector<uint8_t>> getPCBSerial();
	std::optional<std::vector<uint8_t>> getMACAddress();

	// Clock, input/output lines, hardware information and features. Failures
	// are reported through `report`.
	std::optional<std::chrono::system_clock::time_point> getRTC();
	// Refuses a time outside 2000-2099 (UTC) with ParameterOutOfRange: the
	// device keeps two-digit years.
	bool setRTC(const std::chrono::system_clock::time_point& time);
	// The last value the device reported or the setter sent.
	std::optional<bool> getDigitalIO(IO type, size_t number);
	bool setDigitalIO(IO type, size_t number, bool value);
	std::optional<double> getAnalogIO(IO type, size_t number);
	std::shared_ptr<HardwareInfo> getHardwareInfo(std::chrono::milliseconds timeout);
	std::optional<std::set<SupportedFeature>> getSupportedFeatures();

	// The device's numbered binary files, moved in records of up to 2048
	// bytes, each answered within 100 ms. Files of 4 GiB or more are refused.
	bool writeBinaryFile(const std::vector<uint8_t>& data, uint16_t index);
	// Writes the file into `stream`; only the chunks asked for are taken.
	bool readBinaryFile(std::ostream& stream, uint16_t index);
	std::optional<uint64_t> getGenericBinarySize(uint16_t index);

	// TC10 sleep and wake, gPTP and PHY registers, each refused on models
	// without the service.
	std::optional<TC10StatusMessage> getTC10Status(Network::NetID network);
	bool requestTC10Wake(Network::NetID network);
	bool requestTC10Sleep(Network::NetID network);
	std::optional<GPTPStatus> getGPTPStatus(std::chrono::milliseconds timeout);
	// The reply's entries are shared with the message the device sent.
	std::optional<EthPhyMessage> sendEthPhyMsg(const EthPhyMessage& message, std::chrono::milliseconds timeout);

	// Extensions.
	void addExtension(std::shared_ptr<DeviceExtension>&& extension);
	// Exact, case-sensitive name match; empty when none.
	std::shared_ptr<DeviceExtension> getExtension(const std::string& name) const;
	// Works on a copy of the list, so hooks run without the extension lock.
	void forEachExtension(std::function<bool(const std::shared_ptr<DeviceExtension>&)> fn);

	// Polling. Without a filter every message is queued, the device's
	// internal replies and status records included.
	bool enableMessagePolling(std::optional<MessageFilter> filter = {});
	bool disableMessagePolling();
	// Takes up to `limit` queued messages (0: all, and a few that arrive
	// meanwhile) into `container`, which ends with exactly those. Waits up to
	// `timeout` for the first; a negative time-out waits until one comes or
	// polling is disabled.
	bool getMessages(std::vector<std::shared_ptr<Message>>& container, size_t limit,
	                 std::chrono::milliseconds timeout);
	// What is queued now, without waiting.
	std::pair<std::vector<std::shared_ptr<Message>>, bool> getMessages();
	// Drops the oldest messages above pollingMessageLimit, one warning each;
	// while a getMessages holds the queue, the next message does it.
	void enforcePollingMessageLimit();

	// Transmit. The frame itself is never changed. With a client id the
	// frame goes out as a transmit-message record, else in the plain form.
	bool transmit(std::shared_ptr<Frame> frame);
	// Stops at the first frame that fails.
	bool transmit(std::vector<std::shared_ptr<Frame>> frames);

	// Network mutexes of a device shared between clients (a model that sets
	// networkMutexCapable; the others answer NotSupported). All but the status
	// need the client id that going online obtains. A successful lock
	// returns the id of the message callback through which `callback` gets
	// the device's mutex events; it stays registered until removed. A failed
	// lock leaves no callback behind.
	std::optional<Communication::CallbackId> lockNetworks(const std::set<Network::NetID>& networks, uint32_t priority,
	                                                      uint32_t ttl, NetworkMutexType type,
	                                                      MessageCallback::Function&& callback);
	bool unlockNetworks(const std::set<Network::NetID>& networks);
	// The device's answer naming `network`; null when none came.
	std::shared_ptr<NetworkMutexMessage> getNetworkMutexStatus(Network::NetID network);
	// An empty callback is refused with RequiredParameterNull.
	std::optional<Communication::CallbackId> lockAllNetworks(uint32_t priority, uint32_t ttl, NetworkMutexType type,
	                                                         MessageCallback::Function&& callback);
	bool unlockAllNetworks();
	// The networks whose lock the device reported acquired while online.
	std::unordered_set<Network::NetID> getLockedNetworks() const;

	// Live data, on the models that support it. Each request waits up to
	// 500 ms for the device's status for that request; value records of the
	// subscriptions arrive as messages (callbacks or polling). A subscribe or
	// set-value message without a handle carries the new one afterwards.
	// At most 20 signals a subscription.
	bool subscribeLiveData(std::shared_ptr<LiveDataCommandMessage> message);
	bool unsubscribeLiveData(const uint32_t& handle);
	bool clearAllLiveData();
	// One value per signal.
	bool setValueLiveData(std::shared_ptr<LiveDataSetValueMessage> message);

	// The logical disk: one flat range of bytes over the device's storage.
	// Every use of the disk drivers holds diskMutex, since they share one
	// block cache. Where the read driver addresses the raw card and the write
	// driver the log file, the first read finds the log file on the card's
	// FAT volume and shifts every read by its position, so that both address
	// the same bytes; the lookup shares the read's time budget.
	std::optional<uint64_t> readLogicalDisk(uint64_t pos, uint8_t* into, uint64_t amount,
	                                        std::chrono::milliseconds timeout, Disk::MemoryType memType);
	std::optional<uint64_t> writeLogicalDisk(uint64_t pos, const uint8_t* from, uint64_t amount,
	                                         std::chrono::milliseconds timeout, Disk::MemoryType memType);
	// Where the log file starts, as readLogicalDisk addresses the disk: 0 once
	// reads are shifted to it.
	std::optional<uint64_t> getZylOffsetInLogicalDisk();
	// In bytes, as readLogicalDisk addresses the disk.
	std::optional<uint64_t> getLogicalDiskSize();
	std::optional<bool> isLogicalDiskConnected();

	// The log area. Its end in bytes, from the script status; the script is
	// started for the question and stopped again when it was not running.
	std::optional<uint64_t> getZylDiskSize();
	// Reads the log area as a ring: positions fold into it, a read is cut to
	// the ring's length and one that passes the end goes on at its start.
	// Without metadata the end comes from getZylDiskSize.
	std::optional<uint64_t> zylReadLogicalDisk(uint64_t pos, uint8_t* into, uint64_t amount,
	                                           std::optional<ZylMetadata> metadata);
	// Steps back from `pos`, 4096 bytes at a time and at most 100 times, to
	// the last record that decodes; its record and position on success.
	bool findPreviousRecordWithTimestamp(std::shared_ptr<Zyl>& record, uint64_t& pos, ZylParser& parser,
	                                     std::optional<ZylMetadata> metadata = std::nullopt);
	// Decodes the parser's message records and offers each to the message
	// callbacks as received traffic, on the calling thread.
	bool dispatchZylMessages(ZylParser& parser);
	// From a later record of an extended message back to its first record,
	// in at most 10 reads; `record` and `pos` become the first's.
	bool findFirstExtendedZylFromConsecutive(std::shared_ptr<ZylExtendedMessage>& record, uint64_t& pos,
	                                         ZylParser& parser, std::optional<ZylMetadata> metadata = std::nullopt);
	// The timestamp of the first record at or after `pos` (up to `upperBound`),
	// or at or before it (down to `lowerBound`), slot by slot; `buffer` is the
	// caller's 512 bytes.
	std::optional<uint64_t> getZylTimestampOrAfter(ZylParser& parser, std::vector<uint8_t>& buffer, uint64_t pos,
	                                               uint64_t upperBound,
	                                               std::optional<ZylMetadata> metadata = std::nullopt);
	std::optional<uint64_t> getZylTimestampOrBefore(ZylParser& parser, std::vector<uint8_t>& buffer, uint64_t pos,
	                                                uint64_t lowerBound,
	                                                std::optional<ZylMetadata> metadata = std::nullopt);
	// Whether the log ring has wrapped: its first block then holds records
	// newer than its last block's, which belong to the current script.
	std::optional<bool> isZylOverlapped(std::optional<ZylMetadata> metadata = std::nullopt);
	// The oldest and the newest record of the log and their positions. On
	// failure the oldest-record search leaves `pos` and `record` as they
	// were; so does the newest-record search of a log that never wrapped.
	bool findFirstZylRecord(uint64_t& pos, std::shared_ptr<Zyl>& record, const ZylExtractionSettings& settings,
	                        std::optional<ZylMetadata> metadata = std::nullopt);
	bool findLastZylRecord(uint64_t& pos, std::shared_ptr<Zyl>& record, const ZylExtractionSettings& settings,
	                       std::optional<ZylMetadata> metadata = std::nullopt);
	// Fills the metadata's script start, wrap flag, oldest and newest record
	// and data end; a log-area end of 0 is asked for first.
	bool probeZyl(ZylMetadata& metadata, const ZylExtractionSettings& settings);
	// The record closest in time to `time` (the oldest for a time before it)
	// and its position; a time after the newest record fails. Without
	// metadata from probeZyl the log is probed first.
	bool findZylOffsetFromTimepoint(KovClock::time_point time, uint64_t& pos, std::shared_ptr<Zyl>& record,
	                                const ZylExtractionSettings& settings,
	                                std::optional<ZylMetadata> metadata = std::nullopt);
	// Reads the device's log and offers every logged message that a filter
	// keeps to the message callbacks, on the calling thread, as received
	// traffic. The device is offline afterwards. True when every pass worked.
	bool readZyl(const ZylExtractionSettings& settings);
	// One filter's pass: from the position of its start time, in chunks of at
	// most 64 KiB, up to its end time or the end of the data.
	bool parseZyl(ZylMetadata& metadata, const ZylExtractionSettings& settings, const ZylMessageReadFilter& filter);
	// Whether a write waits for room in a full transmit queue (the default)
	// or fails at once; from the next write on.
	void setWriteBlocks(bool blocks);

	// Disk formats. None of these but getDiskDetails needs the device open:
	// on a closed one the first send fails.
	std::shared_ptr<DiskDetails> getDiskDetails(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
	// Starts formatting, then asks for the progress every `interval` until the
	// device reports it done (true), a handler's Stop sends one cancel (its
	// send result), or a request fails (false; no cancel is sent).
	bool formatDisk(const DiskDetails& config, const DiskFormatProgressHandler& handler,
	                std::chrono::milliseconds interval = std::chrono::milliseconds(1000));
	// Sends the configuration without formatting.
	bool forceDiskConfigUpdate(const DiskDetails& config);
	// Sets `values` under `mask` in the flags of root-folder entry `index`;
	// bits 0 and 1 are the device's own and are dropped with a warning.
	// Whether the device accepted it; empty without an answer.
	std::optional<bool> SetRootDirectoryEntryFlags(uint8_t mask, uint8_t values, uint32_t index);

	// The script engine. The script is stored on the logical disk at the
	// model's start address of the memory (flash or SD card); a memory
	// without one makes these fail without an event.
	// Stores an image after stopping the engine, clearing and erasing the
	// stored script; the engine is not started again.
	bool uploadScrivo(std::istream& stream, Disk::MemoryType memType);
	bool startScript(Disk::MemoryType memType);
	bool stopScript();
	// Stops the engine and overwrites the script's first block.
	bool clearScript(Disk::MemoryType memType);
	// Where the model erases before writing: the flash; the card needs none.
	bool eraseScriptMemory(Disk::MemoryType memType, uint64_t amount);
	// Asks the device to ready itself for a script, and waits for as long as
	// it says it is still busy.
	bool prepareScriptLoad();
	std::optional<ScrivoHeader> readScrivoHeader(Disk::MemoryType memType);
	// The creation time, in raw 25 ns ticks, of a script on the SD card.
	std::optional<uint64_t> getScrivoScriptTimestamp();
	std::shared_ptr<ScriptStatusMessage> getScriptStatus() const;

	// Registers a function called with the value of `key` on the first status
	// poll and whenever it changes; empty when the device is not open or is
	// being destroyed. After its remover returned it is not called again. While
	// any is registered the device is asked for its script status every
	// scriptStatusThread.period (10 s). The remover may be called from any
	// thread, from a callback, and after the device is gone.
	std::function<void()> addScriptStatusCallback(ScriptStatus key, std::function<void(uint64_t)> callback);

	// The wireless module (models whose supportsAerlo is true). While any of
	// these callbacks is registered, the module is asked for its state every
	// aerloThread.period (3 s): new uploads go to the capture callbacks and
	// are then cleared at the module, a sleep request is told once per
	// request, an available VIN once per registration. Each returns a remover
	// (empty on a closed device, one without the module or one being
	// destroyed), which may be called from any thread, from a callback, and
	// after the device is gone, but only once.
	std::function<void()> addNewCaptureCallback(std::function<void(AerloUpload)> callback);
	std::function<void()> addSleepRequestedCallback(std::function<void(uint16_t)> callback);
	std::function<void()> addVINAvailableCallback(std::function<void()> callback);
	std::optional<bool> isSleepRequested() const;
	std::optional<bool> isVINEnabled() const;
	// Whether the module lets the device sleep.
	bool allowSleep(bool allow);
	std::optional<std::string> getVIN() const;

	// Heartbeat and internal messages.
	// While the returned function has not been called, the heartbeat neither
	// probes nor closes the device. Call it exactly once.
	std::function<void()> suppressDisconnects();
	void handleInternalMessage(std::shared_ptr<Message> message);
	// The MISC pin readings of an internal CAN record with arbitration id
	// 0x103; other records are ignored.
	void handleArvexMessage(std::shared_ptr<CANMessage> message);
	// The newest status record; empty until one arrived.
	std::shared_ptr<ResetStatusMessage> getLatestResetStatus() const;

	std::shared_ptr<Communication> com;
	std::shared_ptr<IDeviceSettings> settings;
	// Read by the heartbeat's close on its own thread.
	std::atomic<bool> online{false};
	// Atomic because disabling polling on one thread ends another's wait.
	std::atomic<Communication::CallbackId> pollingCallbackId{0};
	Communication::CallbackId internalCallbackId = 0;
	EventReporter report;

	std::mutex ioMutex;
	std::optional<bool> ioEthernetActivation;
	std::optional<bool> ioUSBHostPower;
	std::optional<bool> ioBackupPowerEnabled;
	std::optional<bool> ioBackupPowerGood;
	// Pins 1 to 6 at index pin - 1.
	std::array<std::optional<bool>, 6> ioMisc;
	std::array<std::optional<double>, 2> ioAnalog;

	// The offline value until a first goOnline, so that a model that sends it
	// before ever writing it sends something defined.
	uint8_t ledState = LEDStateOffline;
	std::optional<HardwareInfo::Revision> hardwareRevision;
	bool networkMutexCapable = false;
	teskdevice_t deviceRecord;
	// Written on the read thread, read by callers going online or offline:
	// both only under latestResetStatusMutex (getLatestResetStatus).
	std::shared_ptr<ResetStatusMessage> latestResetStatus;
	mutable std::mutex latestResetStatusMutex;
	std::vector<std::optional<DeviceAppVersion>> appVersions;
	std::vector<ComponentVersion> componentVersions;
	std::unique_ptr<Disk::ReadDriver> diskReadDriver;
	std::unique_ptr<Disk::WriteDriver> diskWriteDriver;

	mutable std::mutex extensionsMutex;
	std::vector<std::shared_ptr<DeviceExtension>> extensions;

	// The model's networks, then NetID 0.
	std::vector<Network> supportedTXNetworks;
	std::vector<Network> supportedRXNetworks;

	std::atomic<int> disconnectSuppressionCount{0};
	size_t pollingMessageLimit = 20000;
	moodycamel::BlockingConcurrentQueue<std::shared_ptr<Message>> pollingQueue;
	// Held by whoever takes from the queue: the read thread dropping the
	// oldest and the callers of getMessages. The queue orders a consumer that
	// empties a block only after its own release, not after another
	// consumer's moves out of that block, so without this lock the producer
	// refilling the block raced with those moves.
	std::mutex pollingConsumerMutex;

	std::atomic<bool> stopHeartbeat{false};
	std::mutex heartbeatMutex;
	std::thread heartbeatThread;
	HeartbeatTiming heartbeatTiming;

	std::mutex diskMutex;

	// Guards the three lists below and serialises the device's wireless
	// requests; the polling thread holds it while it polls.
	mutable std::mutex aerloMutex;
	std::condition_variable aerloSignal;
	PollerThread aerloThread{aerloMutex, aerloSignal, std::chrono::seconds(3)};
	std::vector<std::function<void(AerloUpload)>> captureCallbacks;
	std::vector<SleepCallback> sleepCallbacks;
	std::vector<VINCallback> vinCallbacks;

	// Guards the two maps below; the polling thread holds it while it polls.
	std::mutex scriptStatusMutex;
	std::condition_variable scriptStatusSignal;
	PollerThread scriptStatusThread{scriptStatusMutex, scriptStatusSignal, std::chrono::seconds(10)};
	std::unordered_map<ScriptStatus, std::vector<std::function<void(uint64_t)>>> scriptStatusCallbacks;
	std::unordered_map<ScriptStatus, uint64_t> scriptStatusValues;
	// What the removers of the callbacks hold of the device.
	std::shared_ptr<CallbackLifetime> callbackLifetime = std::make_shared<CallbackLifetime>();

	std::unique_ptr<Periodic> keepAlive;
	// Read by transmits on any thread while going online or offline changes
	// it: only under clientIdMutex (transmitClientId, setClientId).
	std::optional<uint32_t> clientId;
	mutable std::mutex clientIdMutex;
	std::optional<uint32_t> transmitClientId() const;
	void setClientId(std::optional<uint32_t> id);
	// Written on the read thread: only under lockedNetworksMutex.
	std::unordered_set<Network::NetID> lockedNetworks;
	mutable std::mutex lockedNetworksMutex;
	std::optional<Communication::CallbackId> networkMutexCallbackId;

	static constexpr uint8_t LEDStateOnline = 0x10;
	// Offline while the device's status shows byte4Bit2, and otherwise.
	static constexpr uint8_t LEDStateOfflineStatusBit2 = 8;
	static constexpr uint8_t LEDStateOffline = 4;

protected:
	// Stores the record and points its `device` at this object; nothing else.
	explicit Device(teskdevice_t record);

	// Assembles the pipeline through the hooks above; called once, by the
	// model's constructor. Sends nothing and starts no thread.
	template <typename Settings, typename DiskReadDriver, typename DiskWriteDriver>
	void initialize(const DriverFactory& makeDriver) {
		report = makeEventHandler();
		auto encoder = makeEncoder();
		setupEncoder(*encoder);
		auto decoder = makeDecoder();
		setupDecoder(*decoder);
		std::function<std::unique_ptr<Packetizer>()> packetizerFactory = [this] {
			auto packetizer = makePacketizer();
			setupPacketizer(*packetizer);
			return packetizer;
		};
		auto driver = makeDriver(report, deviceRecord);
		com =
		    makeCommunication(std::move(driver), std::move(packetizerFactory), std::move(encoder), std::move(decoder));
		setupCommunication(*com);
		settings = std::make_shared<Settings>(com);
		setupSettings(*settings);
		diskReadDriver = std::make_unique<DiskReadDriver>();
		diskWriteDriver = std::make_unique<DiskWriteDriver>();
		setupSupportedRXNetworks(supportedRXNetworks);
		setupSupportedTXNetworks(supportedTXNetworks);
		supportedRXNetworks.emplace_back(Network::NetID::ARVEX, true);
		supportedTXNetworks.emplace_back(Network::NetID::ARVEX, true);
		setupExtensions();
	}

private:
	std::optional<uint64_t> scriptStartAddress(Disk::MemoryType memType) const;
	// A one-byte command to the script engine, answered on NetID ARVEX.
	bool scriptEngineCommand(Command command, std::vector<uint8_t> arguments, std::chrono::milliseconds timeout);
	// The removed callback, for the caller to let go without the lock.
	std::function<void(uint64_t)> removeScriptStatusCallback(ScriptStatus key, size_t slot);
	// With scriptStatusMutex held: stops the polling once no callback is left.
	void stopScriptStatusThreadIfNecessary(std::unique_lock<std::mutex> lock);
	// Whether the key's value is new or changed; stores it.
	bool updateScriptStatusValue(ScriptStatus key, uint64_t value);
	// Calls the key's callbacks with scriptStatusMutex released; false when
	// one of them destroyed the device.
	bool notifyScriptStatusCallback(std::unique_lock<std::mutex>& lock, ScriptStatus key, uint64_t value);
	void pollScriptStatus(std::unique_lock<std::mutex>& lock);

	// Open and with the module, else false after the event.
	bool aerloAvailable() const;
	// One record and the module's answer to it within 1 s; null without one.
	std::shared_ptr<Aerlo::ResponseMessage> aerloRequest(Aerlo::CommandPacket::Command word,
	                                                     const std::vector<uint8_t>& record) const;
	std::optional<bool> aerloSignalIsSet(Aerlo::SignalType signal) const;
	// False once the device is being destroyed.
	bool startAerloThread(const std::unique_lock<std::mutex>& lock);
	// A remover that runs `remove` under aerloMutex, then the stop rule;
	// `remove` hands back the callback it took out of its slot.
	std::function<void()> aerloRemover(std::function<std::any(Device&)> remove);
	// With aerloMutex held: stops the polling once no list holds a callback.
	void stopAerloThreadIfNecessary(std::unique_lock<std::mutex> lock);
	// One poll of the module, with aerloMutex held.
	void aerloThreadBody(std::unique_lock<std::mutex>& lock);
	// False when a capture callback destroyed the device.
	bool deliverUploads(std::unique_lock<std::mutex>& lock, const std::vector<Aerlo::CaptureInfo>& captures);
	// A callback, with `lock` released; what it throws is reported. False,
	// with `lock` left released, when the callback destroyed the device.
	bool callWithoutLock(std::unique_lock<std::mutex>& lock, std::function<void()> call);
	// A registration once the device is being destroyed, with the poller's
	// mutex: nothing is registered and no poller starts again.
	std::function<void()> refuseRegistration(std::unique_lock<std::mutex> lock);

	// The serial characters of the record, up to the first NUL.
	std::string serialText() const;
	// Fills in the log area's end once for a whole log step, when the caller
	// gave no metadata: every ask may stop and restart the script. False when
	// there is no end, or one that leaves no ring (reported).
	bool withLogAreaEnd(std::optional<ZylMetadata>& metadata);
	// Fills in the script start, the log area's end and the wrap flag, as a
	// search without metadata needs them.
	bool withSearchMetadata(std::optional<ZylMetadata>& metadata);
	// A ring read of the whole buffer; a short one is reported and false.
	bool readZylBlock(uint64_t pos, std::vector<uint8_t>& buffer, const ZylMetadata& metadata);
	// `description` names the device in the event of a silent device.
	void heartbeatBody(std::string description);
	// Wakes the heartbeat's waits so that it sees its stop flag at once.
	void wakeHeartbeat();
	// The heartbeat's close of a device that did not answer its probe; false
	// when a suppression or a settings write began meanwhile, so the device
	// is watched on. `suppressions` is what suppressionsTaken was before the
	// probe; `description` is the device's, for the event.
	bool closeSilentDevice(uint64_t suppressions, const std::string& description);
	// Network mutexes of the models that share their networks between
	// clients: the client id and the shared lock of the transmit networks
	// while online, and their release while going offline.
	void lockNetworksForOnline();
	void unlockNetworksForOffline();
	// The callback of the online lock: keeps lockedNetworks.
	void noteNetworkLock(const std::shared_ptr<Message>& message);
	// The client id for a mutex request; empty, with the event, when the
	// model takes none or going online obtained none.
	std::optional<uint32_t> mutexClientId();
	// The return code of the device's acknowledgement; empty, with the
	// event, when none came.
	std::optional<int32_t> sendMutexRequest(std::vector<uint8_t> payload, std::chrono::milliseconds timeout);
	// Supported and open, or false with the event.
	bool liveDataAvailable();
	// The device's status for the request; null, with an event, when the
	// request cannot be encoded or no status came.
	std::shared_ptr<LiveDataStatusMessage> requestLiveData(const std::shared_ptr<LiveDataMessage>& request);
	// Subscribe and set value: every status but success has its event.
	bool acceptedLiveData(const std::shared_ptr<LiveDataMessage>& request);
	// Unsubscribe and clear all: a status other than success is a failed command.
	bool releasedLiveData(const std::shared_ptr<LiveDataMessage>& request);
	std::optional<Communication::CallbackId> lockWithEvents(std::vector<uint8_t> payload,
	                                                        std::chrono::milliseconds timeout,
	                                                        MessageCallback::Function callback);
	// Whether line `number` of `type` exists on this model; `ioMutex` held.
	bool hasDigitalLine(IO type, size_t number) const;
	// The member that holds line `number` of `type`, which exists; `ioMutex` held.
	std::optional<bool>* storedLine(IO type, size_t number);
	bool requestTC10(ExtendedCommand command, Network::NetID network);
	// Closes the communication object after a failed attempt and reports why.
	bool failOpen(APIEvent::Type reason);
	// Open and close of a device without a pipeline; it may have no reporter
	// either.
	bool failWithoutCommunication();

	// Serialises closing: a user's close and the heartbeat's close of a silent
	// device never overlap. Recursive because the heartbeat holds it while it
	// re-checks its stop flag and then calls the virtual close.
	std::recursive_mutex closeMutex;

	// When the last message came (steady-clock ticks, 0: none yet), read
	// from the coarse clock, and how many came: whether anything came is told
	// by the count, since two messages may carry one coarse time. The
	// internal-message callback only records them; it wakes the heartbeat
	// only while a probe waits for its answer, so that a stream of messages
	// costs no wake-up each.
	// Lock order: trafficMutex before heartbeatMutex.
	std::atomic<std::chrono::steady_clock::rep> lastTraffic{0};
	std::atomic<uint64_t> trafficCount{0};
	std::atomic<bool> awaitingProbeAnswer{false};
	std::mutex trafficMutex;
	std::condition_variable trafficSignal;
	// Counts every suppressDisconnects ever taken, under heartbeatMutex, so
	// that a suppression taken and released during a probe is still seen.
	uint64_t suppressionsTaken = 0;
};

} // namespace velnor
