/*
 * Forwards the library's free functions to the two process-wide objects behind them, DeviceFinder
 * for devices and EventManager for events. It holds no state and takes no lock of its own. Filters
 * arrive by value and are moved on, and the overloads with `max` first only swap the arguments and
 * call the filter-first ones.
 */
#include "velnor/api/velnorcpp.h"

#include "velnor/api/eventmanager.h"
#include "velnor/device/devicefinder.h"

#include <utility>

namespace velnor {

std::vector<std::shared_ptr<Device>> FindAllDevices() {
	return DeviceFinder::FindAll();
}

std::vector<DeviceType> GetSupportedDevices() {
	return DeviceFinder::GetSupportedDevices();
}

size_t EventCount(EventFilter filter) {
	return EventManager::GetInstance().count(std::move(filter));
}

std::vector<APIEvent> GetEvents(EventFilter filter, size_t max) {
	// Starts empty, so the discarding that get does first loses nothing.
	std::vector<APIEvent> events;
	EventManager::GetInstance().get(events, max, std::move(filter));
	return events;
}

std::vector<APIEvent> GetEvents(size_t max, EventFilter filter) {
	return GetEvents(std::move(filter), max);
}

void GetEvents(std::vector<APIEvent>& events, EventFilter filter, size_t max) {
	EventManager::GetInstance().get(events, max, std::move(filter));
}

void GetEvents(std::vector<APIEvent>& events, size_t max, EventFilter filter) {
	GetEvents(events, std::move(filter), max);
}

APIEvent GetLastError() {
	return EventManager::GetInstance().getLastError();
}

void DiscardEvents(EventFilter filter) {
	EventManager::GetInstance().discard(std::move(filter));
}

void SetEventLimit(size_t newLimit) {
	EventManager::GetInstance().setEventLimit(newLimit);
}

size_t GetEventLimit() {
	return EventManager::GetInstance().getEventLimit();
}

} // namespace velnor
