#pragma once

#include "velnor/communication/message/message.h"
#include "velnor/device/device.h"

#include <memory>

namespace velnor {

// A per-device plug-in that joins the device's open, online, offline, close,
// message and transmit steps. The base behaviour of every hook leaves the
// device's own behaviour unchanged.
class DeviceExtension {
public:
	virtual ~DeviceExtension() = default;
	// A constant text; called with the device's extension lock held, so it must
	// not call back into the device's extension operations.
	virtual const char* getName() const = 0;
	// False refuses the open.
	virtual bool onDeviceOpen(Device::OpenFlags, const Device::OpenStatusHandler&) { return true; }
	// True asks the open for one more attempt to begin communication.
	virtual bool onDeviceCommunicationDead(Device::OpenFlags, const Device::OpenStatusHandler&) { return false; }
	virtual void onGoOnline() {}
	virtual void onGoOffline() {}
	virtual void onDeviceClose() {}
	// Not called by the library; a channel for its users.
	virtual void setGenericData(void*) {}
	virtual bool providesFirmware() const { return false; }
	// Runs on the communication read thread with its callback mutex held: no
	// callback changes and no synchronous requests from here.
	virtual void handleMessage(const std::shared_ptr<Message>&) {}
	// False takes the frame; `result` then becomes the result of the transmit.
	virtual bool transmitHook(const std::shared_ptr<Frame>&, bool&) { return true; }
};

} // namespace velnor
