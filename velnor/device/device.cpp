/*
 * Holds the base behaviour of a device: its teardown, its identity texts, and the default hooks
 * that initialize calls to build the communication pipeline. The factories hand the device's
 * reporter to the packetizer, encoder, decoder and communication object, so report has to be set
 * before they run. The open, disconnected and timestamp queries go straight to com and need it to
 * exist.
 */
#include "velnor/device/device.h"

#include "velnor/api/eventmanager.h"
#include "velnor/device/deviceextension.h"
#include "velnor/device/tree/idevicesettings.h"

#include <cstring>

namespace velnor {

const Device::OpenStatusHandler Device::DefaultOpenStatusHandler =
    [](OpenStatusType, const std::string&, std::optional<double>) { return OpenDirective::Continue; };

Device::Device(teskdevice_t record) : deviceRecord(record) {
	// The caller's record was copied, so the copy has to point at this object.
	deviceRecord.device = this;
}

Device::~Device() {
	// The pollers use the device's members: they end first. Before that no
	// registration may start them again, removers waiting for them must stop
	// waiting, and those running must have left; later ones do nothing.
	scriptStatusThread.close();
	aerloThread.close();
	// Comes between closing the pollers and ending them, so that removers still waiting are
	// released before the threads are joined.
	callbackLifetime->end();
	scriptStatusThread.end();
	aerloThread.end();
	if (pollingCallbackId != 0)
		disableMessagePolling();
	if (com) {
		// Under the close lock, so that a close by the heartbeat cannot slip
		// in between the test and the close.
		std::lock_guard<std::recursive_mutex> closing(closeMutex);
		if (com->isOpen())
			Device::close();
	}
	if (heartbeatThread.joinable()) {
		// The flag is set before the wake-up, so the woken thread finds it. The join happens after
		// closeMutex was released, because the heartbeat may need that mutex for its own close
		// before it can leave.
		stopHeartbeat = true;
		wakeHeartbeat();
		heartbeatThread.join();
	}
}

std::function<void()> Device::refuseRegistration(std::unique_lock<std::mutex> lock) {
	// Unlocked before reporting, so the event is raised without the poller's mutex held. The empty
	// function returned tells the caller that nothing was registered.
	lock.unlock();
	report(APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error);
	return {};
}

const std::vector<ChipInfo>& Device::getChipInfo() const {
	static const std::vector<ChipInfo> placeHolder;
	return placeHolder;
}

BootloaderPipeline Device::getBootloader() {
	return {};
}

std::string Device::getProductName() const {
	return DeviceType::GetGenericProductName(static_cast<DeviceType::Enum>(deviceRecord.type));
}

std::string Device::serialText() const {
	// strnlen stops at the field's size, so a serial that fills the whole field without a NUL is
	// still read correctly.
	return std::string(deviceRecord.serial, strnlen(deviceRecord.serial, sizeof(deviceRecord.serial)));
}

std::string Device::describe() const {
	return getProductName() + " " + serialText();
}

uint16_t Device::getTimestampResolution() const {
	return com->decoder->timestampMultiplier;
}

bool Device::isOpen() const {
	return com->isOpen();
}

bool Device::isDisconnected() const {
	return com->isDisconnected();
}

EventReporter Device::makeEventHandler() {
	// The reporter captures this, so it must not be called once the device is gone. The texts are
	// built for each event, not when the reporter is made.
	return [this](APIEvent::Type type, APIEvent::Severity severity) {
		EventManager::GetInstance().add(APIEvent(type, severity, this, describe(), serialText()));
	};
}

std::unique_ptr<Packetizer> Device::makePacketizer() {
	return std::make_unique<Packetizer>(report);
}

std::unique_ptr<Encoder> Device::makeEncoder() {
	return std::make_unique<Encoder>(report);
}

std::unique_ptr<Decoder> Device::makeDecoder() {
	return std::make_unique<Decoder>(report);
}

std::shared_ptr<Communication> Device::makeCommunication(std::unique_ptr<Driver> driver,
                                                         std::function<std::unique_ptr<Packetizer>()> packetizerFactory,
                                                         std::unique_ptr<Encoder> encoder,
                                                         std::unique_ptr<Decoder> decoder) {
	return std::make_shared<Communication>(report, std::move(driver), std::move(packetizerFactory), std::move(encoder),
	                                       std::move(decoder));
}

void Device::setupCommunication(Communication& c) {
	c.packetizer = c.packetizerFactory();
}

} // namespace velnor
