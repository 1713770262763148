/*
 * Switches log data on or off through one command with a boolean argument.
 */
#include "velnor/device/device.h"

namespace velnor {

bool Device::enableLogData() {
	return com->sendCommand(Command::SetLogDataEnabled, true);
}

bool Device::disableLogData() {
	return com->sendCommand(Command::SetLogDataEnabled, false);
}

} // namespace velnor
