#include "velnor/device/tree/zelkselk2base.h"

namespace velnor {

bool ZelkSelk2Base::goOnline() {
	// The daemon counts the clients that enabled the networks; only the first
	// one's command reaches the device, as only the last one's disable does.
	bool sendMessage = true;
	if (!com->driver->enableCommunication(true, sendMessage))
		return false;
	if (sendMessage && !com->sendCommand(Command::EnableNetworkCommunication, true))
		return false;
	updateLEDState();
	online = true;
	return true;
}

} // namespace velnor
