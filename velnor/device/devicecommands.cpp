#include "velnor/device/device.h"

namespace velnor {

bool Device::enableLogData() {
	return com->sendCommand(Command::SetLogDataEnabled, true);
}

bool Device::disableLogData() {
	return com->sendCommand(Command::SetLogDataEnabled, false);
}

bool Device::writeMACsecConfig(const MACsecConfig&) {
	report(APIEvent::Type::NotSupported, APIEvent::Severity::Error);
	return false;
}

} // namespace velnor
