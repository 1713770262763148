/*
 * Exercises the public free functions for events and supported devices. Events are put straight
 * into the EventManager singleton and then read, counted, limited or discarded through the public
 * functions, so both sides share one process-wide list. Reading takes events out, which is why the
 * tests check the remaining count after a read. The fixture resets the singleton around each test
 * to keep events and a changed limit from reaching the next one.
 */
#include "velnor/api/eventmanager.h"
#include "velnor/api/velnorcpp.h"
#include "velnor/device/devicefinder.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace velnor {
namespace {

using Type = APIEvent::Type;
using Severity = APIEvent::Severity;

class PublicFunctionsTest : public ::testing::Test {
protected:
	void SetUp() override { EventManager::ResetInstance(); }
	void TearDown() override { EventManager::ResetInstance(); }

	// Infos whose type says their order: Type(1), Type(2), ...
	static void addNumberedInfos(uint32_t count) {
		for (uint32_t number = 1; number <= count; ++number)
			EventManager::GetInstance().add(Type(number), Severity::Info);
	}

	static std::vector<uint32_t> types(const std::vector<APIEvent>& events) {
		std::vector<uint32_t> result;
		for (const auto& event : events)
			result.push_back(uint32_t(event.getType()));
		return result;
	}
};

TEST_F(PublicFunctionsTest, GetEventsWithoutLimitEmptiesTheList) {
	addNumberedInfos(3);
	EXPECT_EQ(EventCount(), 3u);
	EXPECT_EQ(types(GetEvents()), (std::vector<uint32_t>{1, 2, 3}));
	EXPECT_EQ(EventCount(), 0u);
	EXPECT_TRUE(GetEvents().empty());
}

TEST_F(PublicFunctionsTest, EveryGetEventsFormTakesTheOldestMatchingUpToMax) {
	const EventFilter typeThree(Type(3), Severity::Any);
	for (int form = 0; form < 4; ++form) {
		SCOPED_TRACE(form);
		// Two rounds give ten events, types 1 to 5 twice over, so type 3 matches twice and a
		// maximum of 1 has something to leave behind.
		addNumberedInfos(5);
		addNumberedInfos(5);
		std::vector<APIEvent> events;
		switch (form) {
			case 0:
				events = GetEvents(typeThree, 1);
				break;
			case 1:
				events = GetEvents(1, typeThree);
				break;
			case 2:
				// Earlier content is replaced, not appended to.
				events = GetEvents(Type(5));
				GetEvents(events, typeThree, 1);
				break;
			case 3:
				// Takes both type 5 events, so the vector is not empty when the call under test
				// fills it.
				events = GetEvents(Type(5));
				GetEvents(events, 1, typeThree);
				break;
		}
		EXPECT_EQ(types(events), std::vector<uint32_t>{3});
		// One of the two matching events is left; the others are untouched.
		EXPECT_EQ(EventCount(typeThree), 1u);
		// Forms 0 and 1 take one event of ten and leave 9. Forms 2 and 3 took the two type 5
		// events beforehand, so 10 - 2 - 1 = 7 are left.
		EXPECT_EQ(EventCount(), form < 2 ? 9u : 7u);
		// The forms share one list; without this the next round would start with leftovers and its
		// counts would be wrong.
		DiscardEvents();
	}
}

TEST_F(PublicFunctionsTest, DiscardEventsRemovesOnlyMatchingOnes) {
	addNumberedInfos(4);
	DiscardEvents(EventFilter(Type(2)));
	EXPECT_EQ(types(GetEvents()), (std::vector<uint32_t>{1, 3, 4}));
}

TEST_F(PublicFunctionsTest, LastErrorIsTakenOutOnce) {
	EventManager::GetInstance().add(Type::ParameterOutOfRange, Severity::Error);
	const APIEvent first = GetLastError();
	EXPECT_EQ(first.getType(), Type::ParameterOutOfRange);
	EXPECT_EQ(first.getSeverity(), Severity::Error);
	const APIEvent second = GetLastError();
	// With no error left the call still returns an event, marked by this type and by Info
	// severity.
	EXPECT_EQ(uint32_t(second.getType()), 0xFFFFFFFDu);
	EXPECT_EQ(second.getSeverity(), Severity::Info);
}

TEST_F(PublicFunctionsTest, EventLimitBelowTenIsRefused) {
	EXPECT_EQ(GetEventLimit(), 10000u);
	// 9 is just below the lowest accepted limit. The refusal keeps the old limit and reports error
	// 0x1004, which has to be taken here so that the check after the accepted value 10 finds no
	// error.
	SetEventLimit(9);
	EXPECT_EQ(GetEventLimit(), 10000u);
	EXPECT_EQ(uint32_t(GetLastError().getType()), 0x1004u);

	SetEventLimit(10);
	EXPECT_EQ(GetEventLimit(), 10u);
	EXPECT_EQ(uint32_t(GetLastError().getType()), 0xFFFFFFFDu);
}

TEST_F(PublicFunctionsTest, SupportedDevicesAreACopyOfTheFindersList) {
	const auto supported = GetSupportedDevices();
	// Equal content at a different address: the caller gets storage of its own.
	EXPECT_EQ(supported, DeviceFinder::GetSupportedDevices());
	EXPECT_NE(supported.data(), DeviceFinder::GetSupportedDevices().data());
}

} // namespace
} // namespace velnor
