#pragma once

#include "velnor/communication/communication.h"
#include "velnor/communication/message/flexraymessage.h"
#include "velnor/communication/message/network.h"
#include "velnor/device/tree/flexray/clusterconfiguration.h"
#include "velnor/device/tree/flexray/eray.h"
#include "velnor/device/tree/flexray/messagebuffer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velnor {

class Device;

namespace FlexRay {

class RegisterReplyFilter;

// Drives one E-Ray communication controller inside a device from the host:
// its registers through the FlexRay control command, its protocol operation
// control (POC) through the CHI commands, its configuration and transmit
// buffers, and the data of the frames it sends.
//
// Operations report failure through their results only, and every wait is
// bounded by the time-out given (milliseconds; an operation of several steps
// hands each the time that is left). The one event a controller raises is
// DeviceDisconnected, once its device has been destroyed: it keeps only a weak
// hold on the device's communication object.
//
// Register reads of one controller are serialised; setConfiguration, the
// buffer changes, configure and transmit must not run at the same time.
class Controller {
public:
	// The node's own parameters.
	struct Configuration {
		uint16_t acceptedStartupRange = 0;
		bool allowHaltDueToClock = false;
		uint8_t allowPassiveToActive = 0;
		uint8_t clusterDriftDamping = 0;
		bool channelA = false;
		// Also channel B of the first key slot buffer.
		bool channelB = false;
		uint8_t decodingCorrection = 0;
		uint8_t delayCompensationA = 0;
		uint8_t delayCompensationB = 0;
		uint8_t externOffsetCorrectionControl = 0;
		uint8_t externRateCorrectionControl = 0;
		uint8_t externOffsetCorrection = 0;
		uint8_t externRateCorrection = 0;
		uint16_t keySlotId = 0;
		bool keySlotOnlyEnabled = false;
		bool keySlotUsedForStartup = false;
		bool keySlotUsedForSync = false;
		uint16_t latestTx = 0;
		uint32_t listenTimeout = 0;
		uint8_t macroInitialOffsetA = 0;
		uint8_t macroInitialOffsetB = 0;
		uint8_t microInitialOffsetA = 0;
		uint8_t microInitialOffsetB = 0;
		uint32_t microPerCycle = 0;
		bool mtsOnA = false;
		bool mtsOnB = false;
		uint16_t offsetCorrectionOut = 0;
		uint16_t rateCorrectionOut = 0;
		uint16_t secondKeySlotId = 0;
		// Sends the key slot on both channels from two buffers.
		bool twoKeySlotMode = false;
		uint8_t wakeupPattern = 0;
		// False wakes on channel A, true on channel B.
		bool wakeupChannelB = false;
	};

	Controller(Device& device, uint8_t index, Network network);
	~Controller();
	Controller(const Controller&) = delete;
	Controller& operator=(const Controller&) = delete;

	uint8_t getIndex() const { return index; }
	const Network& getNetwork() const { return network; }

	std::pair<const Cluster::Configuration&, const Configuration&> getConfiguration() const;
	// Kept on the host until the next configure; nothing is sent.
	void setConfiguration(Cluster::Configuration cluster, Configuration controller);
	void addMessageBuffer(MessageBuffer buffer);
	void clearMessageBuffers();
	// In the order added; configure appends the key slot buffers it made and
	// writes frame IDs, data pointers and buffer numbers into the listed ones.
	const std::vector<std::shared_ptr<MessageBuffer>>& getMessageBuffers() const { return messageBuffers; }
	// The last confirmed RUN, not yet followed by a confirmed HALT or FREEZE.
	bool isRunning() const { return running; }
	// Changed on the host since the last complete configure.
	bool isConfigurationPending() const { return configurationPending; }

	// Empty when the controller did not answer in time; 20 ms or less send nothing.
	std::optional<uint32_t> readRegister(ERAYRegister reg, std::chrono::milliseconds timeout) const;
	uint32_t readRegisterOr(ERAYRegister reg, uint32_t fallback, std::chrono::milliseconds timeout) const;
	std::optional<POCCommand> getCurrentPOCCommand(std::chrono::milliseconds timeout) const;
	std::optional<POCStatus> getCurrentPOCStatus(std::chrono::milliseconds timeout) const;
	// Whether the last command was accepted, once the POC is no longer busy.
	bool wasCommandSuccessful(std::chrono::milliseconds timeout) const;
	// Writes are not acknowledged: true when the command could be sent. With
	// `waitForPOC` the write waits until the POC is not busy.
	bool writeRegister(ERAYRegister reg, uint32_t value, bool waitForPOC, std::chrono::milliseconds timeout) const;
	// Changes only the bits set in `mask`, after reading the others.
	bool writeRegister(ERAYRegister reg, uint32_t value, uint32_t mask, bool waitForPOC,
	                   std::chrono::milliseconds timeout) const;

	bool setCurrentPOCCommand(POCCommand command, bool checkSuccess, std::chrono::milliseconds timeout);
	bool wakeup(std::chrono::milliseconds timeout) { return setCurrentPOCCommand(POCCommand::Wakeup, true, timeout); }
	bool halt(std::chrono::milliseconds timeout) { return setCurrentPOCCommand(POCCommand::Halt, true, timeout); }
	bool freeze(std::chrono::milliseconds timeout) { return setCurrentPOCCommand(POCCommand::Freeze, true, timeout); }
	bool triggerMTS(std::chrono::milliseconds timeout) {
		return setCurrentPOCCommand(POCCommand::SendMTS, true, timeout);
	}
	// The unlock sequence, then READY.
	bool lockConfiguration(std::chrono::milliseconds timeout);
	// Into CONFIG, through FREEZE from states that do not take CONFIG.
	bool enterConfig(std::chrono::milliseconds timeout);
	// Clears the message RAM and writes the configuration and every planned
	// transmit buffer; enters CONFIG first when needed.
	bool configure(std::chrono::milliseconds timeout);
	// Into READY, configuring when the host's configuration changed.
	bool getReady(std::chrono::milliseconds timeout);
	// Ready, then RUN without waiting for the controller to confirm it.
	bool start(std::chrono::milliseconds timeout);
	// Loads the frame's data into every transmit buffer of its slot, cycle
	// filter and channels; false when none took it.
	bool transmit(const std::shared_ptr<FlexRayMessage>& frame);

	// The frame header CRC of the buffer's frames.
	static uint16_t CalculateHCRC(const MessageBuffer& buffer);
	// The E-Ray cycle code of a base cycle and repetition.
	static uint8_t CalculateCycleFilter(uint8_t baseCycle, uint8_t cycleRepetition);

	// Set by the library's users, never by the library.
	bool startWhenGoingOnline = false;
	bool allowColdstart = false;
	bool wakeupBeforeStart = false;

private:
	// The communication object while the device lives; once the device is
	// gone, empty after reporting DeviceDisconnected.
	std::shared_ptr<Communication> communicationOrReport() const;
	bool send(std::vector<uint8_t> payload) const;
	// Until SUCC1's busy bit clears; false when it is still set at the deadline.
	bool waitWhilePOCBusy(std::chrono::milliseconds timeout) const;
	bool pollUntilClear(ERAYRegister reg, uint32_t bit, std::chrono::milliseconds timeout) const;
	bool writeBuffer(MessageBuffer& buffer, uint16_t number, uint16_t dataPointer, std::chrono::milliseconds timeout);

	std::weak_ptr<Communication> communication;
	// Who to name in the event once the device is gone.
	std::string deviceDescription;
	std::string deviceSerial;
	uint8_t index;
	Network network;
	std::shared_ptr<RegisterReplyFilter> replyFilter;
	mutable std::mutex readMutex;
	bool running = false;
	bool configurationPending = false;
	Cluster::Configuration clusterConfiguration;
	Configuration controllerConfiguration;
	std::vector<std::shared_ptr<MessageBuffer>> messageBuffers;
};

} // namespace FlexRay
} // namespace velnor
