/*
 * Tests the thread that polls a simulated device for its script status and calls back on values
 * that change. Each test opens the model with a short period; most then register callbacks, which
 * sets the polling going, alter the simulated status through engine, and wait for a recorded call
 * or for further status requests. Removing the last callback ends the thread again. Callbacks run
 * on the polling thread, so what they share with the test is guarded by a mutex or is atomic.
 */
#include "test/doubles/simscript.h"
#include "test/velnor/device/diskmodel.h"
#include "test/velnor/device/recorded.h"

#include <atomic>
#include <thread>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using Key = Device::ScriptStatus;
using Type = APIEvent::Type;
using sim::CommandKey;

const CommandKey statusKey = CommandKey::Of(sim::script::Status);

// What the callbacks of one key were called with.
using Calls = Recorded<uint64_t>;

class ScriptStatusPollingTest : public DiskDeviceTest<MemoryModel> {
protected:
	MemoryModel& openPolling() {
		auto& model = open();
		model.scriptStatusThread.period = 30ms;
		return model;
	}

	// Waits until the device has been asked `more` further times.
	bool polled(size_t more) {
		// The count is read at the moment of the call, so earlier requests do not satisfy the
		// wait. A request can be seen before its answer has been handled, so tests that need a
		// finished poll wait for two or more.
		return simulated->waitForCount(statusKey, simulated->count(statusKey) + more, 3000ms);
	}

	sim::SimulatedScript engine{simulated};
};

TEST_F(ScriptStatusPollingTest, TheFirstPollCallsAKeyAndLaterOnesOnlyChanges) {
	auto& model = openPolling();
	engine.setEngineVersion(0x0123);
	Calls version;
	auto remove = model.addScriptStatusCallback(Key::ScrivoVersion, version.recorder());
	ASSERT_TRUE(remove);

	ASSERT_TRUE(version.waitFor(1));
	ASSERT_TRUE(polled(2));
	engine.setEngineVersion(0x0200);
	ASSERT_TRUE(version.waitFor(2));
	ASSERT_TRUE(polled(2));
	remove();

	EXPECT_EQ(version.taken(), (std::vector<uint64_t>{0x0123, 0x0200}));
}

TEST_F(ScriptStatusPollingTest, Quad32IsTheHighWordThenTheLowWord) {
	auto& model = openPolling();
	engine.setStatus([](std::vector<uint8_t>& s) {
		// Byte 32 is the lowest byte of the high word and byte 36 that of the low word, so 1 and 2
		// give (1 << 32) + 2.
		s[32] = 1;
		s[36] = 2;
	});
	Calls quad;
	auto remove = model.addScriptStatusCallback(Key::ReplyQuad32, quad.recorder());
	ASSERT_TRUE(quad.waitFor(1));
	remove();

	EXPECT_EQ(quad.taken(), std::vector<uint64_t>{0x0000000100000002});
}

TEST_F(ScriptStatusPollingTest, AChangeOfWord12IsFollowedByItsFlag) {
	auto& model = openPolling();
	std::vector<std::pair<Key, uint64_t>> order;
	std::mutex orderMutex;
	auto note = [&](Key key) {
		return [&, key](uint64_t value) {
			std::lock_guard lock(orderMutex);
			order.emplace_back(key, value);
		};
	};
	// The flag is registered first, so the expected order of word before flag cannot come from the
	// order of registration.
	auto removeFlag = model.addScriptStatusCallback(Key::ReplyWord12Changed, note(Key::ReplyWord12Changed));
	auto removeWord = model.addScriptStatusCallback(Key::ReplyWord12, note(Key::ReplyWord12));
	// Lets the calls for the starting values pass, so that clear drops them and only the change to
	// 9 remains.
	ASSERT_TRUE(polled(3));
	{
		std::lock_guard lock(orderMutex);
		order.clear();
	}
	engine.setStatus([](std::vector<uint8_t>& s) { s[12] = 9; });
	ASSERT_TRUE(polled(3));
	removeFlag();
	removeWord();

	std::lock_guard lock(orderMutex);
	// The poll that reads 9 reports the word and then the flag as 1; the next finds the word
	// unchanged, and the flag falls back to 0.
	const std::vector<std::pair<Key, uint64_t>> expected = {
	    {Key::ReplyWord12, 9}, {Key::ReplyWord12Changed, 1}, {Key::ReplyWord12Changed, 0}};
	EXPECT_EQ(order, expected);
}

TEST_F(ScriptStatusPollingTest, TheLastRemoverReturnsOnceTheThreadHasEnded) {
	auto& model = openPolling();
	Calls running;
	auto remove = model.addScriptStatusCallback(Key::ScrivoRunning, running.recorder());
	ASSERT_TRUE(running.waitFor(1));

	remove();

	const size_t polls = simulated->count(statusKey);
	std::this_thread::sleep_for(150ms);
	EXPECT_EQ(simulated->count(statusKey), polls);
	{
		std::unique_lock lock(model.scriptStatusMutex);
		EXPECT_FALSE(model.scriptStatusThread.running(lock));
	}

	// Values survive the stop: a new callback hears only of changes.
	Calls later;
	auto removeLater = model.addScriptStatusCallback(Key::ScrivoRunning, later.recorder());
	ASSERT_TRUE(polled(2));
	EXPECT_TRUE(later.taken().empty());
	removeLater();
}

TEST_F(ScriptStatusPollingTest, ACallbackThatThrowsDoesNotStopTheOthers) {
	auto& model = openPolling();
	Calls after;
	// An int is thrown, not a std::exception, so a handler for that class alone would not catch
	// it.
	auto removeThrowing = model.addScriptStatusCallback(Key::LastSector, [](uint64_t) { throw 1; });
	auto removeAfter = model.addScriptStatusCallback(Key::LastSector, after.recorder());
	// A poll between the two registrations would give the second only later changes, so change the value
	// once both are in.
	ASSERT_TRUE(polled(1));
	engine.setStatus([](std::vector<uint8_t>& s) { s[24] = 5; });
	// Waits for the value and not for a count, because a poll before the change may already have
	// recorded the old one.
	ASSERT_TRUE(after.waitForValue(5));
	removeThrowing();
	removeAfter();
	EXPECT_GE(EventManager::GetInstance().count(EventFilter(Type::Unknown, APIEvent::Severity::Warning)), 1u);
}

TEST_F(ScriptStatusPollingTest, AClosedDeviceTakesNoCallback) {
	auto& model = openPolling();
	model.close();
	EXPECT_FALSE(model.addScriptStatusCallback(Key::ScrivoRunning, [](uint64_t) {}));
	EXPECT_EQ(events(Type::DeviceCurrentlyClosed), 1u);
}

TEST_F(ScriptStatusPollingTest, ASilentDeviceIsPolledOnWithoutCalls) {
	auto& model = openPolling();
	simulated->setBehaviour(statusKey, sim::Behaviour::Silent());
	Calls none;
	// The status waits 3 s for each answer.
	auto remove = model.addScriptStatusCallback(Key::ScrivoRunning, none.recorder());
	ASSERT_TRUE(simulated->waitForCount(statusKey, 1, 1000ms));
	// The first request may still be unanswered here. The remover waits for the thread to end, so
	// the timeout warning is in place when it is counted below.
	remove();
	EXPECT_TRUE(none.taken().empty());
	EXPECT_GE(EventManager::GetInstance().count(EventFilter(Type::NoDeviceResponse, APIEvent::Severity::Warning)), 1u);
}

TEST_F(ScriptStatusPollingTest, ARemoverCalledFromItsCallbackOnlyStopsTheThread) {
	auto& model = openPolling();
	std::function<void()> remove;
	std::mutex removeMutex;
	std::atomic<int> calls{0};
	{
		// Held until remove is assigned: the polling thread may call back before
		// addScriptStatusCallback has returned, and would otherwise call an empty function.
		std::lock_guard lock(removeMutex);
		remove = model.addScriptStatusCallback(Key::ScrivoRunning, [&](uint64_t) {
			calls++;
			std::lock_guard held(removeMutex);
			remove();
		});
	}
	ASSERT_TRUE(polled(1));
	// On the polling thread the remover cannot wait for that same thread to end, so the test
	// allows time before it takes the count.
	std::this_thread::sleep_for(150ms);
	const size_t polls = simulated->count(statusKey);
	std::this_thread::sleep_for(150ms);
	EXPECT_EQ(simulated->count(statusKey), polls);
	EXPECT_EQ(calls, 1);

	// A registration afterwards starts a thread again.
	Calls again;
	auto removeAgain = model.addScriptStatusCallback(Key::ReplyWord4, again.recorder());
	engine.setStatus([](std::vector<uint8_t>& s) { s[4] = 7; });
	ASSERT_TRUE(again.waitFor(1));
	removeAgain();
}

TEST_F(ScriptStatusPollingTest, RemoversOutliveTheirDevice) {
	auto& model = openPolling();
	auto remove = model.addScriptStatusCallback(Key::ScrivoRunning, [](uint64_t) {});
	ASSERT_TRUE(polled(1));

	device.reset();

	// The callback was still registered when the device went, so the remover must cope with a
	// device that no longer exists.
	remove();
}

// Registrations and removals from many threads and from inside callbacks,
// with the thread started and stopped again and again, for the thread
// sanitizer.
TEST_F(ScriptStatusPollingTest, RegistrationsAndRemovalsRaceSafely) {
	auto& model = openPolling();
	model.scriptStatusThread.period = 1ms;
	std::atomic<int> nested{0};
	auto nesting = [&](uint64_t) {
		// Lets the first 50 calls, which see 0 to 49, register and remove a callback from the
		// polling thread itself.
		if (nested++ < 50) {
			auto inner = model.addScriptStatusCallback(Key::ReplyWord16, [](uint64_t) {});
			inner();
		}
	};
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&, t] {
			for (int i = 0; i < 25; i++) {
				auto remove = t == 0 ? model.addScriptStatusCallback(Key::ReplyWord8, nesting)
				                     : model.addScriptStatusCallback(Key(t), [](uint64_t) {});
				engine.setStatus([i](std::vector<uint8_t>& s) { s[8] = uint8_t(i); });
				std::this_thread::sleep_for(1ms);
				remove();
			}
		});
	}
	for (auto& thread : threads)
		thread.join();
	std::unique_lock lock(model.scriptStatusMutex);
	EXPECT_FALSE(model.scriptStatusThread.running(lock));
}

} // namespace
} // namespace velnor::test
