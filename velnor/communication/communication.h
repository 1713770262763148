#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/command.h"
#include "velnor/communication/decoder.h"
#include "velnor/communication/driver.h"
#include "velnor/communication/encoder.h"
#include "velnor/communication/message/componentversionsmessage.h"
#include "velnor/communication/message/logicaldiskinfomessage.h"
#include "velnor/communication/message/message.h"
#include "velnor/communication/message/messagecallback.h"
#include "velnor/communication/message/messagefilter.h"
#include "velnor/communication/message/serialnumbermessage.h"
#include "velnor/communication/message/versionmessage.h"
#include "velnor/communication/packetizer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace velnor {

// The per-device pipeline: owns the driver, packetizer, encoder and decoder,
// runs the one read thread that turns received bytes into messages and hands
// each message to the registered callbacks, and sends commands. Fields are
// public because the device drives its parts directly.
class Communication {
public:
	// Wide enough that a process registering callbacks for years never sees a
	// wrapped id; ids are never reused.
	using CallbackId = int64_t;

	Communication(EventReporter report, std::unique_ptr<Driver> driver,
	              std::function<std::unique_ptr<Packetizer>()> packetizerFactory, std::unique_ptr<Encoder> encoder,
	              std::unique_ptr<Decoder> decoder);
	Communication(const Communication&) = delete;
	Communication& operator=(const Communication&) = delete;
	// Closes an open driver and always stops the read thread first.
	virtual ~Communication();

	// Starts the read thread; not reentrant with a running one (close first).
	virtual void spawnThreads();
	// Resumes paused reads, stops the read thread and waits for it.
	virtual void joinThreads();

	bool open();
	// Also allowed on a disconnected object, to clear its state.
	bool close();
	bool isOpen();
	bool isDisconnected();
	// Puts `replacement` in place of the driver of a closed object and
	// destroys the old one. Senders, open, close and the state queries on
	// other threads see the old driver or the new one, never a destroyed one.
	void replaceDriver(std::unique_ptr<Driver> replacement);

	// The read thread parks at its next turn; bytes keep collecting in the
	// driver's buffer and are framed after resumeReads.
	void pauseReads();
	void resumeReads();
	bool readsArePaused();

	// Callbacks run on the read thread with the callback mutex held: they must
	// not add or remove callbacks or make a synchronous request on this object.
	CallbackId addMessageCallback(const std::shared_ptr<MessageCallback>& callback);
	// Once it returns, the callback is not called again. Unknown ids are fine.
	bool removeMessageCallback(CallbackId id);
	// Offers the message to every callback in registration order.
	void dispatchMessage(const std::shared_ptr<Message>& message);
	// Decodes each packet and dispatches its message as dispatchMessage does,
	// with the locks taken once for a slice of packets.
	void dispatchPackets(const std::vector<std::shared_ptr<Packet>>& packets);
	// Frames what the driver received, a batch of packets at most, and
	// dispatches what decodes. False when the batch was full: the driver's
	// buffer may hold more complete packets.
	bool handleInput(Packetizer& packetizer);

	virtual bool sendPacket(std::vector<uint8_t>& bytes);
	// A one-byte argument: 1 or 0.
	virtual bool sendCommand(Command command, bool boolean);
	virtual bool sendCommand(Command command, std::vector<uint8_t> arguments = {});
	// Carried inside Command::ExtendedCommand behind [u16 command][u16 length];
	// false without an event for more than 0xFFFF argument bytes.
	bool sendCommand(ExtendedCommand command, std::vector<uint8_t> arguments = {});

	// Registers a listener for `filter`, calls sendRequest and waits for the
	// last matching message up to `timeout`. An empty filter matches bus
	// frames and messages without a network, never internal replies. Empty
	// result on time-out or when sendRequest returns false (then at once).
	// One request at a time per object; concurrent callers queue.
	std::shared_ptr<Message> waitForMessageSync(std::function<bool()> sendRequest,
	                                            const std::shared_ptr<MessageFilter>& filter,
	                                            std::chrono::milliseconds timeout);

	bool getSettingsSync(std::vector<uint8_t>& data, std::chrono::milliseconds timeout);
	std::shared_ptr<SerialNumberMessage> getSerialNumberSync(std::chrono::milliseconds timeout);
	// Main firmware version first, then the secondary ones; may wait twice
	// `timeout`.
	std::optional<std::vector<std::optional<DeviceAppVersion>>> getVersionsSync(std::chrono::milliseconds timeout);
	std::shared_ptr<LogicalDiskInfoMessage> getLogicalDiskInfoSync(std::chrono::milliseconds timeout);
	std::optional<std::vector<ComponentVersion>> getComponentVersionsSync(std::chrono::milliseconds timeout);
	std::optional<uint32_t> getClientIDSync();

	std::function<std::unique_ptr<Packetizer>()> packetizerFactory;
	// Filled from packetizerFactory by the device before the first open or send.
	std::unique_ptr<Packetizer> packetizer;
	std::unique_ptr<Encoder> encoder;
	std::unique_ptr<Decoder> decoder;
	// Changed only by replaceDriver; code that runs while the object may be
	// reconnected reaches it through the functions above.
	std::unique_ptr<Driver> driver;
	EventReporter report;

	// Bytes the read thread waits for before it frames, and its longest wait.
	size_t wakeThreshold = 1;
	std::chrono::milliseconds wakeTimeout{1000};

	std::mutex callbackMutex;
	std::map<CallbackId, std::shared_ptr<MessageCallback>> callbacks;

	std::atomic<bool> stopping{false};
	std::condition_variable pauseSignal;
	std::mutex pauseMutex;
	std::atomic<bool> paused{false};

	std::mutex requestMutex;

	std::thread readThread;

	// Shared by every object of the process, so ids are unique process-wide.
	static std::atomic<CallbackId> messageCallbackIDCounter;

protected:
	void readTask();

private:
	// True when a callback threw.
	bool offerToCallbacks(const std::shared_ptr<Message>& message);
	// The same with callbackMutex already held.
	bool offerToCallbacksLocked(const std::shared_ptr<Message>& message);

	// The decoder keeps state between packets (the K-line reassembly), and
	// every channel reader of the multi-channel form decodes with it: held
	// while a slice of packets is decoded. Taken after callbackMutex.
	std::mutex decoderMutex;

	// Held shared while the driver is used by open, close, the state queries
	// and sendPacket, and exclusively while replaceDriver swaps it.
	std::shared_mutex driverMutex;
};

} // namespace velnor
