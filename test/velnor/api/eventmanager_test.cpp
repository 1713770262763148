/*
 * Exercises the process-wide event manager, which takes reports from many threads and sorts them.
 * An info or warning goes into a bounded list and to the callbacks whose filter matches; an error
 * becomes the last error of the reporting thread, unless that thread is marked, in which case it
 * is treated as a warning. Since there is one manager per process, the fixture resets it around
 * its tests. Behaviour that depends on an untouched process, such as the first callback id, the
 * print level and the end of the process, is tested in child processes.
 */
#include "velnor/api/eventmanager.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using velnor::APIEvent;
using velnor::EventCallback;
using velnor::EventFilter;
using velnor::EventManager;
using Type = APIEvent::Type;
using Severity = APIEvent::Severity;

namespace {

// Resets on both sides of a test, so that a test neither inherits events, callbacks, limit or
// thread mark from an earlier one nor leaves its own behind. The reference below is taken before
// SetUp runs and is used after resets, so a reset must clear the manager in place and not replace
// it.
class EventManagerTest : public ::testing::Test {
protected:
	void SetUp() override { EventManager::ResetInstance(); }
	void TearDown() override { EventManager::ResetInstance(); }

	EventManager& manager = EventManager::GetInstance();

	// Infos whose type says their order: Type(1), Type(2), ...
	void addNumberedInfos(uint32_t from, uint32_t to) {
		// Both ends are included. The small numbers used here are not listed event codes, so they
		// cannot be confused with Timeout or the overflow warning in the same list.
		for (uint32_t number = from; number <= to; ++number)
			manager.add(Type(number), Severity::Info);
	}

	// Empties the list as a side effect, because get moves the events out. Counts have to be
	// checked before this is called.
	std::vector<uint32_t> takeTypes() {
		std::vector<APIEvent> events;
		manager.get(events);
		std::vector<uint32_t> types;
		for (const APIEvent& event : events)
			types.push_back(uint32_t(event.getType()));
		return types;
	}

	static std::vector<uint32_t> numbers(uint32_t from, uint32_t to) {
		std::vector<uint32_t> result;
		for (uint32_t number = from; number <= to; ++number)
			result.push_back(number);
		return result;
	}
};

constexpr uint32_t tooMany = uint32_t(Type::TooManyEvents);

} // namespace

// The warning takes up one of the places: with a limit of 10 and 20 reports, the nine newest (12
// to 20) remain and the warning comes last, which makes ten.
TEST_F(EventManagerTest, FullListKeepsTheNewestFollowedByOneOverflowWarning) {
	manager.setEventLimit(10);
	addNumberedInfos(1, 20);

	EXPECT_EQ(manager.count(), 10u);
	EXPECT_EQ(manager.count(EventFilter(Type::TooManyEvents, Severity::Warning)), 1u);
	std::vector<uint32_t> expected = numbers(12, 20);
	expected.push_back(tooMany);
	EXPECT_EQ(takeTypes(), expected);
}

TEST_F(EventManagerTest, ListBelowTheLimitHasNoOverflowWarning) {
	manager.setEventLimit(10);
	addNumberedInfos(1, 9);
	EXPECT_EQ(takeTypes(), numbers(1, 9));
}

// The manager places this warning itself at the end of a full list. Accepting it from a caller
// would let it appear without an overflow.
TEST_F(EventManagerTest, OverflowWarningsFromOutsideAreDropped) {
	manager.add(Type::TooManyEvents, Severity::Warning);
	EXPECT_EQ(manager.count(), 0u);
}

// The cut happens inside setEventLimit, without waiting for another report. Of 50 events the nine
// from 42 to 50 stay, plus the warning.
TEST_F(EventManagerTest, LoweringTheLimitKeepsTheNewestAndMarksTheOverflow) {
	addNumberedInfos(1, 50);
	manager.setEventLimit(10);

	EXPECT_EQ(manager.getEventLimit(), 10u);
	std::vector<uint32_t> expected = numbers(42, 50);
	expected.push_back(tooMany);
	EXPECT_EQ(takeTypes(), expected);
}

// The smallest limit accepted is 10. A refused value leaves the old limit in place and adds
// nothing to the list.
TEST_F(EventManagerTest, LimitBelowTenIsRefusedAsTheCallersLastError) {
	for (const size_t refused : {size_t(0), size_t(5), size_t(9)}) {
		SCOPED_TRACE(refused);
		manager.setEventLimit(refused);
		EXPECT_EQ(manager.getEventLimit(), EventManager::DefaultEventLimit);
		// Reading the last error also clears it, so each round sees the error of its own refusal
		// and not one left from the round before.
		EXPECT_EQ(manager.getLastError().getType(), Type::ParameterOutOfRange);
		EXPECT_EQ(manager.count(), 0u);
	}
	manager.setEventLimit(10);
	EXPECT_EQ(manager.getEventLimit(), 10u);
	EXPECT_EQ(manager.getLastError().getType(), Type::NoErrorFound);
}

// Unmarked is the state a thread starts in. Its errors reach neither the list nor the callbacks,
// and it has to fetch them itself with getLastError.
TEST_F(EventManagerTest, ErrorOnUnmarkedThreadIsOnlyThatThreadsLastError) {
	std::atomic<int> calls = 0;
	manager.addEventCallback(EventCallback([&calls](std::shared_ptr<APIEvent>) { ++calls; }));

	manager.add(Type::FailedToRead, Severity::Error);
	manager.add(Type::FailedToWrite, Severity::Error);
	EXPECT_EQ(manager.count(), 0u);
	EXPECT_EQ(calls, 0);

	// Starts as Any so that NoErrorFound can only have come from the other thread. The join comes
	// before the read, so the two threads do not touch the variable at once.
	APIEvent seenElsewhere(Type::Any, Severity::Any);
	std::thread([&] { seenElsewhere = manager.getLastError(); }).join();
	EXPECT_EQ(seenElsewhere.getType(), Type::NoErrorFound);

	const APIEvent last = manager.getLastError();
	EXPECT_EQ(last.getType(), Type::FailedToWrite) << "a newer error replaces the older one";
	EXPECT_EQ(last.getSeverity(), Severity::Error);
	// The first read took the error away. What comes back now is a placeholder event of severity
	// Info, not a null or an exception.
	const APIEvent none = manager.getLastError();
	EXPECT_EQ(none.getType(), Type::NoErrorFound);
	EXPECT_EQ(none.getSeverity(), Severity::Info);
	EXPECT_EQ(none.getDevice(), nullptr);
}

// The downgrade happens before the event is listed or passed on, so filters and callbacks see a
// Warning and a filter for Error would miss it.
TEST_F(EventManagerTest, ErrorOnMarkedThreadIsListedAndCalledBackAsWarning) {
	std::vector<Severity> seen;
	manager.addEventCallback(
	    EventCallback([&seen](std::shared_ptr<APIEvent> event) { seen.push_back(event->getSeverity()); }));

	EXPECT_FALSE(manager.isDowngradingErrorsOnCurrentThread());
	manager.downgradeErrorsOnCurrentThread();
	EXPECT_TRUE(manager.isDowngradingErrorsOnCurrentThread());
	manager.add(Type::FailedToRead, Severity::Error);

	EXPECT_EQ(manager.count(EventFilter(Type::FailedToRead, Severity::Warning)), 1u);
	EXPECT_EQ(seen, std::vector<Severity>{Severity::Warning});
	EXPECT_EQ(manager.getLastError().getType(), Type::NoErrorFound);

	// Once the mark is lifted errors are the thread's own again.
	manager.cancelErrorDowngradingOnCurrentThread();
	EXPECT_FALSE(manager.isDowngradingErrorsOnCurrentThread());
	manager.add(Type::FailedToWrite, Severity::Error);
	// Still the one event from before: the second error went to the thread's last error instead of
	// the list.
	EXPECT_EQ(manager.count(), 1u);
	EXPECT_EQ(manager.getLastError().getType(), Type::FailedToWrite);
}

// The other thread neither sees this thread's mark nor lifts it by cancelling its own. Its error
// stays with it, so the list remains empty.
TEST_F(EventManagerTest, MarksBelongToOneThread) {
	manager.downgradeErrorsOnCurrentThread();
	bool markedElsewhere = true;
	std::thread([&] {
		markedElsewhere = manager.isDowngradingErrorsOnCurrentThread();
		manager.cancelErrorDowngradingOnCurrentThread();
		manager.add(Type::FailedToRead, Severity::Error);
	}).join();
	EXPECT_FALSE(markedElsewhere);
	EXPECT_TRUE(manager.isDowngradingErrorsOnCurrentThread());
	EXPECT_EQ(manager.count(), 0u);
}

TEST_F(EventManagerTest, GetMovesMatchingEventsOutOldestFirst) {
	addNumberedInfos(1, 3);
	manager.add(Type::Timeout, Severity::Warning);
	addNumberedInfos(4, 5);
	const EventFilter infos(Type::Any, Severity::Info);

	std::vector<APIEvent> result;
	result.emplace_back(Type::Unknown, Severity::Error);
	// The second argument is the most to take. The list holds 1, 2, 3, Timeout, 4, 5; taking two
	// infos leaves four events.
	manager.get(result, 2, infos);
	ASSERT_EQ(result.size(), 2u) << "earlier content is replaced";
	EXPECT_EQ(result[0].getType(), Type(1));
	EXPECT_EQ(result[1].getType(), Type(2));
	EXPECT_EQ(manager.count(), 4u);

	// Zero means no maximum. The remaining infos 3, 4 and 5 are taken past the Timeout between
	// them, which stays.
	manager.get(result, 0, infos);
	ASSERT_EQ(result.size(), 3u);
	EXPECT_EQ(result[2].getType(), Type(5));
	EXPECT_EQ(manager.count(), 1u);

	manager.get(result, 0, infos);
	EXPECT_TRUE(result.empty());
	EXPECT_EQ(takeTypes(), std::vector<uint32_t>{uint32_t(Type::Timeout)});
}

// Two of the three events carry the device, and two are Timeouts; one is both. Discarding by
// serial leaves the Timeout that has no device.
TEST_F(EventManagerTest, CountAndDiscardUseTheFilter) {
	const char storage = 0;
	const auto* device = reinterpret_cast<const velnor::Device*>(&storage);
	manager.add(Type::Timeout, Severity::Info, device, "Zelk-Selk 3 SK0001", "SK0001");
	manager.add(Type::Timeout, Severity::Warning);
	manager.add(Type::FailedToRead, Severity::Info, device, "Zelk-Selk 3 SK0001", "SK0001");

	EXPECT_EQ(manager.count(EventFilter(Type::Timeout)), 2u);
	EXPECT_EQ(manager.count(EventFilter(std::string("SK0001"))), 2u);
	EXPECT_EQ(manager.count(EventFilter(device, Type::Timeout)), 1u);

	manager.discard(EventFilter(std::string("SK0001")));
	EXPECT_EQ(takeTypes(), std::vector<uint32_t>{uint32_t(Type::Timeout)});
}

// Callbacks run inside add on the reporting thread, which is why the plain vector can be read
// straight afterwards.
TEST_F(EventManagerTest, CallbacksRunInIdOrderOnMatchingEventsWithOwnCopies) {
	std::vector<std::string> calls;
	const int first = manager.addEventCallback(EventCallback([&](std::shared_ptr<APIEvent> event) {
		calls.push_back("first " + std::to_string(uint32_t(event->getType())));
		event->downgradeFromError(); // changes this callback's copy only
	}));
	const int second = manager.addEventCallback(EventCallback(
	    [&](std::shared_ptr<APIEvent> event) {
		    calls.push_back("second " + std::to_string(uint8_t(event->getSeverity())));
		    // The list is free to read while callbacks run.
		    calls.push_back("listed " + std::to_string(manager.count()));
	    },
	    EventFilter(Type::Timeout)));
	EXPECT_EQ(first, 0) << "ids after a reset start at 0";
	EXPECT_EQ(second, 1);

	manager.add(Type::Timeout, Severity::Info);
	manager.add(Type::FailedToRead, Severity::Info);
	// 4116 is 0x1014 (Timeout) and 12288 is 0x3000 (FailedToRead). The second callback sees 16,
	// Info, although the first turned its copy into a Warning, which would be 32. "listed 1" shows
	// that the event is in the list before callbacks run. FailedToRead does not pass the second
	// filter.
	EXPECT_EQ(calls, (std::vector<std::string>{"first 4116", "second 16", "listed 1", "first 12288"}));

	calls.clear();
	EXPECT_TRUE(manager.removeEventCallback(first));
	EXPECT_FALSE(manager.removeEventCallback(first));
	EXPECT_FALSE(manager.removeEventCallback(12345));
	manager.add(Type::Timeout, Severity::Info);
	EXPECT_EQ(calls, (std::vector<std::string>{"second 16", "listed 3"}));
}

// An untouched manager gives out 1 first, while one that has been reset starts at 0. The fixture
// would reset it, so this is a plain TEST; the child reports its result through the exit code.
TEST(EventManagerFreshInstance, CallbackIdsCountFromOne) {
	// A fresh instance needs a fresh process.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
	    {
		    EventManager& manager = EventManager::GetInstance();
		    const EventCallback callback([](std::shared_ptr<APIEvent>) {});
		    const bool counted = manager.addEventCallback(callback) == 1 && manager.addEventCallback(callback) == 2 &&
		                         manager.addEventCallback(callback) == 3;
		    std::_Exit(counted ? 0 : 1);
	    },
	    ::testing::ExitedWithCode(0), "");
}

// Covers both ways a callback can be unusable: no function, and a filter that has been emptied.
TEST_F(EventManagerTest, CallbackWithoutFunctionOrFilterIsRefused) {
	EventCallback withoutFilter([](std::shared_ptr<APIEvent>) {});
	withoutFilter.filter.reset();
	for (const EventCallback& refused : {EventCallback(nullptr), withoutFilter}) {
		EXPECT_EQ(manager.addEventCallback(refused), EventManager::InvalidCallbackId);
		EXPECT_EQ(manager.getLastError().getType(), Type::RequiredParameterNull);
	}
	// Nothing was stored that could throw on the next report.
	manager.add(Type::Timeout, Severity::Info);
	EXPECT_EQ(manager.count(), 1u);
	// The refused callbacks used up no id, so the first accepted one still gets 0.
	EXPECT_EQ(manager.addEventCallback(EventCallback([](std::shared_ptr<APIEvent>) {})), 0);
}

// Ids 0 and 1 are given out before the reset and 0 is given out again after it. An id kept across
// a reset may therefore name another callback.
TEST_F(EventManagerTest, ResetEmptiesEverythingButTheIdCounter) {
	manager.setEventLimit(20);
	manager.add(Type::Timeout, Severity::Info);
	manager.add(Type::FailedToRead, Severity::Error);
	manager.downgradeErrorsOnCurrentThread();
	std::atomic<int> calls = 0;
	manager.addEventCallback(EventCallback([&calls](std::shared_ptr<APIEvent>) { ++calls; }));
	manager.addEventCallback(EventCallback([&calls](std::shared_ptr<APIEvent>) { ++calls; }));

	EventManager::ResetInstance();

	EXPECT_EQ(manager.count(), 0u);
	EXPECT_EQ(manager.getEventLimit(), EventManager::DefaultEventLimit);
	EXPECT_EQ(manager.getLastError().getType(), Type::NoErrorFound);
	EXPECT_FALSE(manager.isDowngradingErrorsOnCurrentThread());
	manager.add(Type::Timeout, Severity::Info);
	EXPECT_EQ(calls, 0);
	EXPECT_EQ(manager.addEventCallback(EventCallback([](std::shared_ptr<APIEvent>) {})), 0);
}

// Four kinds of work run at once, and nothing may be lost or counted twice. At most 16000 infos
// and 8000 warnings can be listed, well below the limit of 100000, so no overflow can disturb the
// sums.
TEST_F(EventManagerTest, ConcurrentReportersReadersAndRegistrations) {
	constexpr int threadCount = 8;
	constexpr int eventsPerThread = 2000;
	manager.setEventLimit(100000);
	std::atomic<int> seenByCallback = 0;
	manager.addEventCallback(
	    EventCallback([&](std::shared_ptr<APIEvent>) { ++seenByCallback; }, EventFilter(Type::Timeout)));

	std::atomic<bool> stop = false;
	std::atomic<size_t> takenInfos = 0;
	std::atomic<size_t> takenWarnings = 0;
	std::thread reader([&] {
		std::vector<APIEvent> result;
		while (!stop) {
			manager.get(result, 7);
			for (const APIEvent& event : result)
				++(event.getSeverity() == Severity::Info ? takenInfos : takenWarnings);
			manager.count();
			std::this_thread::yield();
		}
	});
	std::thread registrar([&] {
		while (!stop) {
			const int id = manager.addEventCallback(EventCallback([](std::shared_ptr<APIEvent>) {}));
			manager.removeEventCallback(id);
		}
	});

	std::vector<std::thread> reporters;
	std::atomic<int> ownErrorsFound = 0;
	for (int t = 0; t < threadCount; ++t) {
		reporters.emplace_back([&, t] {
			// Even-numbered threads are marked, so four of the eight turn their errors into listed
			// warnings and the other four keep theirs.
			const bool marked = t % 2 == 0;
			if (marked)
				manager.downgradeErrorsOnCurrentThread();
			for (int i = 0; i < eventsPerThread; ++i) {
				manager.add(Type::Timeout, Severity::Info);
				manager.add(Type::FailedToRead, Severity::Error);
			}
			if (!marked && manager.getLastError().getType() == Type::FailedToRead)
				++ownErrorsFound;
		});
	}
	for (std::thread& reporter : reporters)
		reporter.join();
	// Set after all reporters have ended, and both helpers are joined before the totals are read,
	// so the numbers no longer change.
	stop = true;
	reader.join();
	registrar.join();

	constexpr size_t infos = size_t(threadCount) * eventsPerThread;
	EXPECT_EQ(seenByCallback, int(infos));
	// An event was either taken by the reader or is still listed: 8 times 2000 infos, and half as
	// many warnings from the four marked threads.
	EXPECT_EQ(takenInfos + manager.count(EventFilter(Type::Timeout, Severity::Info)), infos);
	EXPECT_EQ(takenWarnings + manager.count(EventFilter(Type::FailedToRead, Severity::Warning)), infos / 2);
	EXPECT_EQ(manager.count(EventFilter(Type::FailedToRead, Severity::Error)), 0u);
	EXPECT_EQ(ownErrorsFound, threadCount / 2);
}

// The manager has to stay usable while static destructors run, as a thread may still be reporting
// then. A crash in that phase would change the child's exit code.
TEST(EventManagerAtExit, LibraryThreadsMayReportWhileTheProcessEnds) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
	    {
		    EventManager& manager = EventManager::GetInstance();
		    manager.addEventCallback(EventCallback([](std::shared_ptr<APIEvent>) {}));
		    std::atomic<bool> started = false;
		    std::thread([&manager, &started] {
			    // Marked, so that the errors also pass through the list and the callback during
			    // the exit.
			    manager.downgradeErrorsOnCurrentThread();
			    while (true) {
				    manager.add(Type::FailedToRead, Severity::Error);
				    manager.add(Type::Timeout, Severity::Info);
				    // Refers to a local of the main thread. It stays valid because std::exit does
				    // not unwind the stack.
				    started = true;
			    }
		    }).detach();
		    while (!started)
			    std::this_thread::yield();
		    std::exit(0); // runs the static destructors under the reporting thread
	    },
	    ::testing::ExitedWithCode(0), "");
}

// Changes the limit while six threads overflow the list, so trimming by add and by setEventLimit
// compete.
TEST_F(EventManagerTest, ConcurrentOverflowStaysWithinTheLimit) {
	manager.setEventLimit(50);
	std::vector<std::thread> reporters;
	for (int t = 0; t < 6; ++t) {
		reporters.emplace_back([&] {
			for (int i = 0; i < 1000; ++i)
				manager.add(Type::Timeout, Severity::Warning);
		});
	}
	std::thread limiter([&] {
		for (size_t limit = 10; limit < 60; ++limit)
			manager.setEventLimit(limit);
		// The loop ends at 59, so the limit is put back to the 50 that the checks rely on.
		manager.setEventLimit(50);
	});
	for (std::thread& reporter : reporters)
		reporter.join();
	limiter.join();
	// The reporters may all finish while the limit is still low, so fill the
	// list to its final limit before looking at it.
	for (int i = 0; i < 50; ++i)
		manager.add(Type::Timeout, Severity::Warning);

	std::vector<APIEvent> events;
	manager.get(events);
	ASSERT_EQ(events.size(), 50u);
	EXPECT_EQ(events.back().getType(), Type::TooManyEvents);
	// Leaves out the last entry: 49 Timeouts are followed by one overflow warning, with no older
	// warning left in between.
	for (size_t i = 0; i + 1 < events.size(); ++i)
		EXPECT_EQ(events[i].getType(), Type::Timeout);
}

namespace {

struct PrintCase {
	std::string name;
	const char* value; // null: unset
	// A regular expression for what the child writes to standard error.
	std::string expectedStderr;
};

const std::string infoLine = "API Info: The timeout was reached\\.\n";
const std::string warningLine = "API Warning: The device was disconnected\\.\n";
const std::string errorLine = "API Error: A read operation failed\\.\n";
// A death test accepts a match anywhere in the output, so the anchors are needed to rule out extra
// lines.
const std::string nothing = "^$";
// Built from the three lines above, which must stay defined before it.
const std::string everything = "^" + infoLine + warningLine + errorLine + "$";

void PrintTo(const PrintCase& c, std::ostream* os) {
	*os << c.name;
}

class PrintEventsTest : public ::testing::TestWithParam<PrintCase> {};

} // namespace

// The three reports go out in a child process, with the variable set before the first of them.
TEST_P(PrintEventsTest, PrintsEventsAtOrAboveTheLevelOnStandardError) {
	// The level is read once per process, on the first report.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const PrintCase& c = GetParam();
	EXPECT_EXIT(
	    {
		    if (c.value != nullptr)
			    setenv("LIBVELNOR_PRINT_EVENTS", c.value, 1);
		    else
			    unsetenv("LIBVELNOR_PRINT_EVENTS");
		    EventManager& manager = EventManager::GetInstance();
		    manager.add(Type::Timeout, Severity::Info);
		    manager.add(Type::DeviceDisconnected, Severity::Warning);
		    // Printed before routing, though it only becomes the last error.
		    manager.add(Type::FailedToRead, Severity::Error);
		    std::_Exit(0);
	    },
	    ::testing::ExitedWithCode(0), c.expectedStderr);
}

// The value is a severity in decimal: 32 is Warning (0x20), 48 is Error (0x30). 256 does not fit
// in eight bits and becomes 0, which prints all three. "  16abc" is read as 16, Info. 4294967312
// is 2 to the 32nd plus 16; it prints nothing, so it is not cut down to 16. The names become part
// of the test names, so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Levels, PrintEventsTest,
                         ::testing::Values(PrintCase{"unset", nullptr, nothing},
                                           PrintCase{"warnings", "32", "^" + warningLine + errorLine + "$"},
                                           PrintCase{"errors", "48", "^" + errorLine + "$"},
                                           PrintCase{"zero", "0", everything},
                                           PrintCase{"wrapsToZero", "256", everything},
                                           PrintCase{"blanksAndTrailingText", "  16abc", everything},
                                           PrintCase{"negative", "-1", nothing}, PrintCase{"text", "abc", nothing},
                                           PrintCase{"empty", "", nothing},
                                           PrintCase{"beyondInt", "4294967312", nothing}),
                         [](const ::testing::TestParamInfo<PrintCase>& info) { return info.param.name; });
