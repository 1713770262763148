#pragma once

#include "velnor/api/eventmanager.h"

#include <vector>

namespace velnor::testing {

// Starts a test with an empty event list and the calling thread marked for
// downgrading, so that every event it raises (errors too) lands in the list.
inline void ResetEvents() {
	EventManager::ResetInstance();
	EventManager::GetInstance().downgradeErrorsOnCurrentThread();
}

// The events raised since, oldest first; takes them out.
inline std::vector<APIEvent> TakeEvents() {
	std::vector<APIEvent> events;
	EventManager::GetInstance().get(events);
	return events;
}

inline std::vector<APIEvent::Type> TakeEventTypes() {
	std::vector<APIEvent::Type> types;
	for (const auto& event : TakeEvents())
		types.push_back(event.getType());
	return types;
}

} // namespace velnor::testing
