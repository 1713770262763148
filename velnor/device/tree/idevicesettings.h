#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/communication.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

// A device's settings structure as read from the device. The device core only
// refreshes it on open and looks at `disabled` and `applyingSettings`, so this
// header stays free of the model libraries.
class IDeviceSettings {
public:
	IDeviceSettings(std::shared_ptr<Communication> com, size_t structSize)
	    : com(std::move(com)), report(this->com ? this->com->report : EventReporter()), structSize(structSize) {}
	IDeviceSettings(const IDeviceSettings&) = delete;
	IDeviceSettings& operator=(const IDeviceSettings&) = delete;
	virtual ~IDeviceSettings() = default;

	// Reads the image from the device and replaces both copies of the structure.
	virtual bool refresh() = 0;

	bool disabled = false;
	bool readOnly = false;
	// Set while the image is exchanged with the device; the heartbeat holds off.
	std::atomic<bool> applyingSettings{false};
	std::shared_ptr<Communication> com;
	EventReporter report;
	size_t structSize;
	bool settingsLoaded = false;
	std::vector<uint8_t> settings;
	std::vector<uint8_t> settingsAsRead;
};

} // namespace velnor
