#pragma once

// The library's entry points besides the device's own member functions.

#include "velnor/api/event.h"
#include "velnor/device/device.h"
#include "velnor/device/devicetype.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace velnor {

// Every device the transports report now; objects of earlier searches that
// are still held are handed out again. Not on two threads at once.
std::vector<std::shared_ptr<Device>> FindAllDevices();
std::vector<DeviceType> GetSupportedDevices();

// The event functions move matching events out of the process-wide list,
// oldest first, at most `max` of them (0: all).
size_t EventCount(EventFilter filter = EventFilter());
std::vector<APIEvent> GetEvents(EventFilter filter, size_t max = 0);
std::vector<APIEvent> GetEvents(size_t max = 0, EventFilter filter = EventFilter());
// The earlier content of `events` is discarded.
void GetEvents(std::vector<APIEvent>& events, EventFilter filter, size_t max = 0);
void GetEvents(std::vector<APIEvent>& events, size_t max = 0, EventFilter filter = EventFilter());
// The calling thread's last error, taken out; NoErrorFound when there is none.
APIEvent GetLastError();
void DiscardEvents(EventFilter filter = EventFilter());
// A limit below the minimum is refused with ParameterOutOfRange.
void SetEventLimit(size_t newLimit);
size_t GetEventLimit();

} // namespace velnor
