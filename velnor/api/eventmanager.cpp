#include "velnor/api/eventmanager.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace velnor {

namespace {

// "LIBVELNOR_PRINT_EVENTS" is read like std::stoi reads it (leading blanks,
// a sign, trailing text ignored); anything that is not a number in the range
// of int leaves printing off.
std::optional<uint8_t> ReadPrintLevel() {
	const char* text = std::getenv("LIBVELNOR_PRINT_EVENTS");
	if (text == nullptr)
		return std::nullopt;
	char* end = nullptr;
	errno = 0;
	const long value = std::strtol(text, &end, 10);
	if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX)
		return std::nullopt;
	return uint8_t(value);
}

// A thread's own mark, so that the read thread can lift it around every
// message's callbacks for a few instructions. A mark counts only in the
// generation it was set in: ResetInstance starts a new one, which clears the
// marks of every thread at once.
struct DowngradeMark {
	bool set = false;
	uint64_t generation = 0;
};
thread_local DowngradeMark downgradeMark;
std::atomic<uint64_t> markGeneration{1};

} // namespace

EventManager& EventManager::GetInstance() {
	// Deliberately leaked: see the class comment.
	static EventManager* const instance = new EventManager();
	return *instance;
}

void EventManager::ResetInstance() {
	EventManager& manager = GetInstance();
	// In the order in which the other operations nest these locks.
	std::lock_guard limitGuard(manager.eventLimitLock);
	std::lock_guard callbacksGuard(manager.callbacksLock);
	std::lock_guard callbackIdGuard(manager.callbackIdLock);
	std::lock_guard eventsGuard(manager.eventsLock);
	std::lock_guard errorsGuard(manager.errorsLock);
	manager.events.clear();
	manager.lastErrors.clear();
	markGeneration.fetch_add(1, std::memory_order_relaxed);
	manager.callbacks.clear();
	manager.nextCallbackId = 0;
	manager.eventLimit = DefaultEventLimit;
}

void EventManager::add(APIEvent::Type type, APIEvent::Severity severity, const Device* device,
                       std::string deviceDescription, std::string serial) {
	add(APIEvent(type, severity, device, std::move(deviceDescription), std::move(serial)));
}

void EventManager::add(APIEvent event) {
	static const std::optional<uint8_t> printLevel = ReadPrintLevel();
	if (printLevel && uint8_t(event.getSeverity()) >= *printLevel) {
		// One write per event, so that lines from different threads do not mix.
		const std::string line = event.describe() + '\n';
		std::fwrite(line.data(), 1, line.size(), stderr);
		std::fflush(stderr);
	}

	if (event.getSeverity() == APIEvent::Severity::Error) {
		if (isDowngradingErrorsOnCurrentThread()) {
			event.downgradeFromError();
			{
				std::lock_guard lock(eventsLock);
				addEventInternal(event);
			}
			runCallbacks(event);
			return;
		}
		std::lock_guard errors(errorsLock);
		lastErrors.insert_or_assign(std::this_thread::get_id(), std::move(event));
		return;
	}

	{
		std::lock_guard lock(eventsLock);
		addEventInternal(event);
	}
	runCallbacks(event);
}

void EventManager::get(std::vector<APIEvent>& result, size_t max, EventFilter filter) {
	result.clear();
	std::lock_guard lock(eventsLock);
	for (auto it = events.begin(); it != events.end() && (max == 0 || result.size() < max);) {
		if (filter.match(*it)) {
			result.push_back(std::move(*it));
			it = events.erase(it);
		} else {
			++it;
		}
	}
}

size_t EventManager::count(EventFilter filter) const {
	std::lock_guard lock(eventsLock);
	return countInternal(filter);
}

void EventManager::discard(EventFilter filter) {
	std::lock_guard lock(eventsLock);
	events.remove_if([&filter](const APIEvent& event) { return filter.match(event); });
}

APIEvent EventManager::getLastError() {
	std::lock_guard lock(errorsLock);
	const auto it = lastErrors.find(std::this_thread::get_id());
	if (it == lastErrors.end())
		return APIEvent(APIEvent::Type::NoErrorFound, APIEvent::Severity::Info);
	APIEvent error = std::move(it->second);
	lastErrors.erase(it);
	return error;
}

size_t EventManager::getEventLimit() const {
	std::lock_guard lock(eventLimitLock);
	return eventLimit;
}

void EventManager::setEventLimit(size_t newLimit) {
	std::lock_guard limitLock(eventLimitLock);
	if (newLimit == eventLimit)
		return;
	if (newLimit < MinimumEventLimit) {
		add(APIEvent::Type::ParameterOutOfRange, APIEvent::Severity::Error);
		return;
	}
	std::lock_guard lock(eventsLock);
	eventLimit = newLimit;
	if (enforceLimit())
		addEventInternal(APIEvent(APIEvent::Type::TooManyEvents, APIEvent::Severity::Warning));
}

int EventManager::addEventCallback(const EventCallback& callback) {
	// An empty function or filter would throw on whichever thread reports
	// next, often a library thread, and end the process there.
	if (!callback.callback || !callback.filter) {
		add(APIEvent::Type::RequiredParameterNull, APIEvent::Severity::Error);
		return InvalidCallbackId;
	}
	std::lock_guard lock(callbacksLock);
	std::lock_guard idLock(callbackIdLock);
	const int id = nextCallbackId++;
	callbacks.insert_or_assign(id, callback);
	return id;
}

bool EventManager::removeEventCallback(int id) {
	std::lock_guard lock(callbacksLock);
	return callbacks.erase(id) != 0;
}

void EventManager::downgradeErrorsOnCurrentThread() {
	downgradeMark = {true, markGeneration.load(std::memory_order_relaxed)};
}

void EventManager::cancelErrorDowngradingOnCurrentThread() {
	downgradeMark.set = false;
}

bool EventManager::isDowngradingErrorsOnCurrentThread() const {
	return downgradeMark.set && downgradeMark.generation == markGeneration.load(std::memory_order_relaxed);
}

void EventManager::addEventInternal(APIEvent event) {
	enforceLimit();
	const bool isMarker = event.getType() == APIEvent::Type::TooManyEvents;
	if (events.size() + 1 == eventLimit) {
		// Full: the newest events stay, followed by one marker that says so.
		if (!isMarker) {
			discardOldest(1);
			events.push_back(std::move(event));
		}
		events.emplace_back(APIEvent::Type::TooManyEvents, APIEvent::Severity::Warning);
	} else if (!isMarker) {
		events.push_back(std::move(event));
	}
}

bool EventManager::enforceLimit() {
	const EventFilter marker(APIEvent::Type::TooManyEvents);
	while (!events.empty() && marker.match(events.back()))
		events.pop_back();
	if (events.size() < eventLimit)
		return false;
	discardOldest(events.size() - (eventLimit - 1));
	return true;
}

void EventManager::discardOldest(size_t count) {
	while (count-- > 0 && !events.empty())
		events.pop_front();
}

void EventManager::runCallbacks(const APIEvent& event) {
	std::lock_guard lock(callbacksLock);
	for (const auto& [id, callback] : callbacks) {
		auto copy = std::make_shared<APIEvent>(event);
		if (callback.filter->match(*copy))
			callback.callback(copy);
	}
}

size_t EventManager::countInternal(const EventFilter& filter) const {
	size_t matching = 0;
	for (const APIEvent& event : events) {
		if (filter.match(event))
			++matching;
	}
	return matching;
}

} // namespace velnor
