#pragma once

#include "velnor/api/event.h"

#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velnor {

// The one process-wide store of library events. Errors raised on a thread
// that is not marked for downgrading become that thread's last error only;
// everything else goes to the bounded list and the callbacks.
//
// The instance is never destroyed: library threads may still report while
// static objects are torn down at exit, and a manager that outlives them all
// cannot race them.
class EventManager {
public:
	static constexpr size_t DefaultEventLimit = 10000;
	static constexpr size_t MinimumEventLimit = 10;
	// What addEventCallback returns for a callback without function or filter.
	static constexpr int InvalidCallbackId = -1;

	static EventManager& GetInstance();
	// Back to the initial contents, except that the next callback id is 0.
	static void ResetInstance();

	EventManager(const EventManager&) = delete;
	EventManager& operator=(const EventManager&) = delete;

	void add(APIEvent event);
	void add(APIEvent::Type type, APIEvent::Severity severity, const Device* device = nullptr,
	         std::string deviceDescription = {}, std::string serial = {});

	// Moves at most `max` matching events (0: all) out of the list into
	// `result`, oldest first; `result`'s earlier content is discarded.
	void get(std::vector<APIEvent>& result, size_t max = 0, EventFilter filter = EventFilter());
	size_t count(EventFilter filter = EventFilter()) const;
	void discard(EventFilter filter = EventFilter());

	// Takes the calling thread's last error out; NoErrorFound when none.
	APIEvent getLastError();

	size_t getEventLimit() const;
	void setEventLimit(size_t newLimit);

	// Callbacks run on the reporting thread with the callbacks lock held: they
	// must not report events, (un)register callbacks or (un)mark their thread.
	// Ids count up from 1. A callback without function or filter is refused
	// with RequiredParameterNull as the caller's last error.
	int addEventCallback(const EventCallback& callback);
	bool removeEventCallback(int id);

	void downgradeErrorsOnCurrentThread();
	void cancelErrorDowngradingOnCurrentThread();
	// The marks are the threads' own: setting, lifting and asking take no lock.
	bool isDowngradingErrorsOnCurrentThread() const;

private:
	EventManager() = default;
	~EventManager() = default;

	void addEventInternal(APIEvent event);
	bool enforceLimit();
	void discardOldest(size_t count);
	void runCallbacks(const APIEvent& event);
	size_t countInternal(const EventFilter& filter) const;

	// Lock order: eventLimitLock, callbacksLock, callbackIdLock, eventsLock,
	// errorsLock.
	mutable std::mutex eventsLock;
	std::mutex errorsLock;
	std::mutex callbacksLock;
	std::mutex callbackIdLock;
	mutable std::mutex eventLimitLock;

	std::map<int, EventCallback> callbacks;
	int nextCallbackId = 1;
	std::list<APIEvent> events;
	std::map<std::thread::id, APIEvent> lastErrors;
	size_t eventLimit = DefaultEventLimit;
};

} // namespace velnor
