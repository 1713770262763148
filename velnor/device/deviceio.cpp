#include "velnor/device/device.h"

#include <algorithm>

namespace velnor {

namespace {

// ioMisc holds pins 1 to 6, ioAnalog pins 1 and 2.
constexpr size_t DigitalPins = 6;
constexpr size_t AnalogPins = 2;

bool listsPin(const std::vector<MiscIOPin>& pins, size_t number, bool MiscIOPin::*capability) {
	return std::any_of(pins.begin(), pins.end(),
	                   [&](const MiscIOPin& pin) { return pin.number == number && pin.*capability; });
}

// The reading of a line that may not exist or not have been reported yet,
// each told apart by its event.
template <typename T>
std::optional<T> Reading(bool exists, std::optional<T> value, const EventReporter& report) {
	if (!exists) {
		report(APIEvent::Type::ParameterOutOfRange, APIEvent::Severity::Error);
		return std::nullopt;
	}
	if (!value)
		report(APIEvent::Type::ValueNotYetPresent, APIEvent::Severity::Error);
	return value;
}

} // namespace

bool Device::hasDigitalLine(IO type, size_t number) const {
	switch (type) {
		case IO::EthernetActivation:
			return number <= getEthernetActivationLineCount();
		case IO::USBHostPower:
			return number <= getUSBHostPowerCount();
		case IO::BackupPowerEnabled:
		case IO::BackupPowerGood:
			return getBackupPowerSupported();
		case IO::Misc:
			return number <= DigitalPins && listsPin(getMiscIO(), number, &MiscIOPin::supportsDigitalIn);
		case IO::EMisc:
			return number <= DigitalPins && listsPin(getEMiscIO(), number, &MiscIOPin::supportsDigitalIn);
	}
	return false;
}

std::optional<bool>* Device::storedLine(IO type, size_t number) {
	switch (type) {
		case IO::EthernetActivation:
			// One value for every line.
			return &ioEthernetActivation;
		case IO::USBHostPower:
			return &ioUSBHostPower;
		case IO::BackupPowerEnabled:
			return &ioBackupPowerEnabled;
		case IO::BackupPowerGood:
			return &ioBackupPowerGood;
		case IO::Misc:
		case IO::EMisc:
			// A MISC and an EMISC pin of one number share their reading.
			return &ioMisc[number - 1];
	}
	return nullptr;
}

std::optional<bool> Device::getDigitalIO(IO type, size_t number) {
	std::optional<bool> value;
	bool exists = false;
	if (number != 0) {
		std::lock_guard<std::mutex> lock(ioMutex);
		exists = hasDigitalLine(type, number);
		if (exists)
			value = *storedLine(type, number);
	}
	// Reported without ioMutex, so that an event callback may read the lines.
	return Reading(exists, value, report);
}

bool Device::setDigitalIO(IO type, size_t number, bool value) {
	const uint8_t v = value ? 1 : 0;
	std::vector<uint8_t> payload;
	switch (type) {
		case IO::EthernetActivation:
			payload = {1, v, 0, 0, 0, 0};
			break;
		case IO::USBHostPower:
			payload = {0, 0, 1, v, 0, 0};
			break;
		case IO::BackupPowerEnabled:
			payload = {0, 0, 0, v, 1, v};
			break;
		case IO::BackupPowerGood:
		case IO::Misc:
		case IO::EMisc:
			break;
	}
	bool exists = false;
	if (number != 0 && !payload.empty()) {
		std::lock_guard<std::mutex> lock(ioMutex);
		exists = hasDigitalLine(type, number);
		// Known from now on, whatever the send gives.
		if (exists)
			*storedLine(type, number) = value;
	}
	if (!exists) {
		report(APIEvent::Type::ParameterOutOfRange, APIEvent::Severity::Error);
		return false;
	}
	// Sent without ioMutex: a send that waits for room in the write queue
	// must not hold up the read thread's status records.
	return com->sendCommand(Command::SetDigitalIO, std::move(payload));
}

std::optional<double> Device::getAnalogIO(IO type, size_t number) {
	std::optional<double> value;
	bool exists = false;
	if (number != 0 && number <= AnalogPins) {
		std::lock_guard<std::mutex> lock(ioMutex);
		exists = (type == IO::Misc && listsPin(getMiscIO(), number, &MiscIOPin::supportsAnalogIn)) ||
		         (type == IO::EMisc && listsPin(getEMiscIO(), number, &MiscIOPin::supportsAnalogIn));
		if (exists)
			value = ioAnalog[number - 1];
	}
	return Reading(exists, value, report);
}

} // namespace velnor
