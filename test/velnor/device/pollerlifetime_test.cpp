// The two callback pollers of a device (script status, wireless module) under
// every call order their callbacks can make: registering, removing, and
// dropping the device, also while it is being destroyed.

#include "test/doubles/simaerlo.h"
#include "test/doubles/simscript.h"
#include "test/velnor/device/diskmodel.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>
#include <thread>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using Key = Device::ScriptStatus;
using Type = APIEvent::Type;

// Generous: the machine may be loaded, and a wait that ends early fails the test.
constexpr auto Deadline = 10s;

// A flag one thread raises and others wait for, never longer than the deadline.
class Gate {
public:
	void open() {
		std::lock_guard lock(mutex);
		opened = true;
		signal.notify_all();
	}
	bool wait() {
		std::unique_lock lock(mutex);
		return signal.wait_for(lock, Deadline, [&] { return opened; });
	}

private:
	std::mutex mutex;
	std::condition_variable signal;
	bool opened = false;
};

// Waits until `condition` holds; false when it did not within the deadline.
bool eventually(const std::function<bool()>& condition) {
	const auto deadline = std::chrono::steady_clock::now() + Deadline;
	while (!condition()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(1ms);
	}
	return true;
}

enum class Poller { ScriptStatus, Wireless };

const char* NameOf(Poller poller) {
	return poller == Poller::ScriptStatus ? "script status" : "wireless";
}

class PollerLifetimeTest : public DiskDeviceTest<MemoryModel> {
protected:
	MemoryModel& openPolling() {
		module.setVIN("WVWZZZ1KZAW000001");
		auto& model = open();
		model.scriptStatusThread.period = 30ms;
		model.aerloThread.period = 30ms;
		return model;
	}

	// A callback of `poller` that its first poll calls: the VIN is available,
	// and the engine version is new to a fresh callback's first poll.
	static std::function<void()> onFirstPoll(Device& model, Poller poller, std::function<void()> call) {
		if (poller == Poller::ScriptStatus)
			return model.addScriptStatusCallback(Key::ScrivoVersion, [call](uint64_t) { call(); });
		return model.addVINAvailableCallback(std::move(call));
	}

	static bool polling(MemoryModel& model, Poller poller) {
		if (poller == Poller::ScriptStatus) {
			std::unique_lock lock(model.scriptStatusMutex);
			return model.scriptStatusThread.running(lock);
		}
		std::unique_lock lock(model.aerloMutex);
		return model.aerloThread.running(lock);
	}

	sim::SimulatedScript engine{simulated};
	sim::SimulatedAerlo module{simulated};
};

// The destructor asks a poller to end only after registrations have begun to be refused: a callback that
// sees its poller asked to end registers while the device is being destroyed.
TEST_F(PollerLifetimeTest, ARegistrationWhileTheDeviceIsDestroyedIsRefused) {
	for (const Poller from : {Poller::Wireless, Poller::ScriptStatus}) {
		SCOPED_TRACE(NameOf(from));
		const size_t closedBefore = events(Type::DeviceCurrentlyClosed);
		auto& model = openPolling();
		Gate called;
		std::function<void()> registered;
		auto remove = onFirstPoll(model, from, [&] {
			called.open();
			EXPECT_TRUE(eventually([&] { return !polling(model, from); }));
			registered = model.addScriptStatusCallback(Key::ScrivoRunning, [](uint64_t) {});
		});
		ASSERT_TRUE(called.wait());

		device.reset();

		EXPECT_FALSE(registered);
		EXPECT_EQ(events(Type::DeviceCurrentlyClosed), closedBefore + 1);
		remove();
	}
}

// The device is then destroyed on its own poller thread, which cannot join itself; the other poller runs
// too, so the destructor ends a thread besides its own.
TEST_F(PollerLifetimeTest, TheLastOwnerMayDropTheDeviceInACallback) {
	for (const Poller from : {Poller::Wireless, Poller::ScriptStatus}) {
		SCOPED_TRACE(NameOf(from));
		auto& model = openPolling();
		auto removeOther = from == Poller::Wireless ? model.addScriptStatusCallback(Key::ReplyWord4, [](uint64_t) {})
		                                            : model.addSleepRequestedCallback([](uint16_t) {});
		ASSERT_TRUE(removeOther);
		Gate dropped;
		auto remove = onFirstPoll(model, from, [&] {
			device.reset();
			dropped.open();
		});
		ASSERT_TRUE(remove);
		ASSERT_TRUE(dropped.wait());
		remove();
		removeOther();
	}
}

// Each callback calls the last remover of the other poller while the other does the same: neither may wait
// for the other's thread.
TEST_F(PollerLifetimeTest, RemoversOfEachOthersPollersCalledFromTheirCallbacksReturn) {
	auto& model = openPolling();
	Gate registered;
	std::mutex insideMutex;
	std::condition_variable insideSignal;
	int inside = 0;
	// Both callbacks run before either removes.
	auto meet = [&] {
		std::unique_lock lock(insideMutex);
		inside++;
		insideSignal.notify_all();
		EXPECT_TRUE(insideSignal.wait_for(lock, Deadline, [&] { return inside == 2; }));
	};
	std::function<void()> removeScriptStatus;
	std::function<void()> removeWireless;
	Gate scriptStatusReturned;
	Gate wirelessReturned;
	removeScriptStatus = onFirstPoll(model, Poller::ScriptStatus, [&] {
		registered.wait();
		meet();
		removeWireless();
		scriptStatusReturned.open();
	});
	removeWireless = onFirstPoll(model, Poller::Wireless, [&] {
		registered.wait();
		meet();
		removeScriptStatus();
		wirelessReturned.open();
	});
	registered.open();

	if (!scriptStatusReturned.wait() || !wirelessReturned.wait()) {
		ADD_FAILURE() << "the removers wait for each other";
		std::fflush(stdout);
		// Both threads are stuck in the device, which can then never be destroyed.
		std::_Exit(1);
	}
	EXPECT_FALSE(polling(model, Poller::ScriptStatus));
	EXPECT_FALSE(polling(model, Poller::Wireless));
	// The last remover called off the poller threads waits for every thread of its poller: both threads have
	// ended before the device goes, whose destruction a thread still polling would race with.
	model.addScriptStatusCallback(Key::ScrivoRunning, [](uint64_t) {})();
	model.addVINAvailableCallback([] {})();
}

// Two callbacks of one key: the second is removed while the first runs, from the first itself or from
// another thread, and is not called by that poll any more.
TEST_F(PollerLifetimeTest, ACallbackRemovedWhileAnotherOfItsKeyRunsIsNotCalled) {
	for (const bool fromTheRunningCallback : {true, false}) {
		SCOPED_TRACE(fromTheRunningCallback ? "removed by the running callback" : "removed by another thread");
		auto& model = openPolling();
		std::atomic<bool> armed{false};
		std::atomic<int> callsAfterRemoval{0};
		std::function<void()> removeSecond;
		Gate entered;
		Gate removed;
		auto removeFirst = model.addScriptStatusCallback(Key::LastSector, [&](uint64_t) {
			if (!armed)
				return;
			if (fromTheRunningCallback) {
				removeSecond();
			} else {
				entered.open();
				EXPECT_TRUE(removed.wait());
			}
		});
		removeSecond = model.addScriptStatusCallback(Key::LastSector, [&](uint64_t) {
			if (armed)
				callsAfterRemoval++;
		});
		// A poll with both in place knows the value; the change reaches both in registration order.
		ASSERT_TRUE(simulated->waitForCount(sim::CommandKey::Of(sim::script::Status),
		                                    simulated->count(sim::CommandKey::Of(sim::script::Status)) + 1, Deadline));
		armed = true;
		engine.setStatus([](std::vector<uint8_t>& s) { s[24]++; });
		if (!fromTheRunningCallback) {
			ASSERT_TRUE(entered.wait());
			removeSecond();
			removed.open();
		}
		const size_t polls = simulated->count(sim::CommandKey::Of(sim::script::Status));
		ASSERT_TRUE(simulated->waitForCount(sim::CommandKey::Of(sim::script::Status), polls + 2, Deadline));

		EXPECT_EQ(callsAfterRemoval, 0);
		removeFirst();
		device.reset();
	}
}

// A callback that holds the device's last owner: its remover destroys the device when it lets go of it.
TEST_F(PollerLifetimeTest, ARemoverMayLetGoOfTheLastOwner) {
	for (const Poller poller : {Poller::Wireless, Poller::ScriptStatus}) {
		SCOPED_TRACE(NameOf(poller));
		auto& model = openPolling();
		Gate called;
		auto remove = onFirstPoll(model, poller, [&called, owner = std::shared_ptr<Device>(device)] { called.open(); });
		ASSERT_TRUE(called.wait());
		device.reset();

		auto removed = std::async(std::launch::async, remove);
		if (removed.wait_for(Deadline) != std::future_status::ready) {
			ADD_FAILURE() << "the remover waits for itself";
			std::fflush(stdout);
			std::_Exit(1);
		}
	}
}

// Whoever holds the last owner of a device: a callback of either poller, or the test.
class Owner {
public:
	explicit Owner(std::shared_ptr<MemoryModel> device) : device(std::move(device)) {}
	std::shared_ptr<MemoryModel> take() {
		std::lock_guard lock(mutex);
		return std::move(device);
	}

private:
	std::mutex mutex;
	std::shared_ptr<MemoryModel> device;
};

// Removers waiting to be called, each once, by any thread.
class Removers {
public:
	void add(std::function<void()> remover) {
		if (!remover)
			return;
		std::lock_guard lock(mutex);
		removers.push_back(std::move(remover));
	}
	void callOne(size_t pick) {
		std::function<void()> remover;
		{
			std::lock_guard lock(mutex);
			if (removers.empty())
				return;
			std::swap(remover, removers[pick % removers.size()]);
			std::swap(removers[pick % removers.size()], removers.back());
			removers.pop_back();
		}
		remover();
	}
	void callAll() {
		std::vector<std::function<void()>> all;
		{
			std::lock_guard lock(mutex);
			all.swap(removers);
		}
		for (auto& remover : all)
			remover();
	}

private:
	std::mutex mutex;
	std::vector<std::function<void()>> removers;
};

// Callbacks of both pollers register on both and call removers; user threads call removers too; the device is
// dropped by a callback (it is then destroyed on a poller thread) or by the test, while all of that goes on.
// For the sanitizers.
TEST_F(PollerLifetimeTest, CallbacksRegisterRemoveAndDropTheDeviceWhileItIsDestroyed) {
	module.setVIN("WVWZZZ1KZAW000001");
	module.setSleepRequest(true, 1);
	sim::AerloCapture upload;
	upload.uploads[0].present = true;
	for (unsigned round = 0; round < 6; round++) {
		SCOPED_TRACE(round);
		Gate destroyed;
		auto made = std::shared_ptr<MemoryModel>(
		    new MemoryModel(teskdevice_t(makeFoundDevice("SD0001"), DeviceType::ArvexKIRO3),
		                    simulatedDriverFactory(simulated), {}),
		    [&](MemoryModel* model) {
			    delete model;
			    destroyed.open();
		    });
		ASSERT_TRUE(made->open());
		made->scriptStatusThread.period = 1ms;
		made->aerloThread.period = 1ms;
		const std::weak_ptr<MemoryModel> weak = made;
		Owner owner(std::move(made));
		Removers removers;
		std::atomic<unsigned> calls{0};
		// What every callback does; it keeps the device alive only while it uses it, and the drop of its own
		// hold may be the last.
		std::function<void()> churn = [&] {
			const unsigned call = calls++;
			auto held = weak.lock();
			if (!held)
				return;
			removers.add(held->addScriptStatusCallback(Key(call % 17), [&](uint64_t) { churn(); }));
			switch (call % 3) {
				case 0:
					removers.add(held->addVINAvailableCallback([&] { churn(); }));
					break;
				case 1:
					removers.add(held->addSleepRequestedCallback([&](uint16_t) { churn(); }));
					break;
				default:
					removers.add(held->addNewCaptureCallback([&](Device::AerloUpload) { churn(); }));
					break;
			}
			removers.callOne(call * 7919);
			if (call == 40 + round * 10)
				owner.take();
		};
		removers.add(weak.lock()->addVINAvailableCallback([&] { churn(); }));
		removers.add(weak.lock()->addScriptStatusCallback(Key::ScrivoVersion, [&](uint64_t) { churn(); }));

		std::atomic<bool> stirring{true};
		std::thread stirrer([&] {
			std::minstd_rand random(round);
			for (uint8_t i = 0; stirring; i++) {
				engine.setStatus([i](std::vector<uint8_t>& s) { s[4 + i % 40] = i; });
				module.setSleepRequest(i % 2 == 0, i);
				module.setCaptures({upload});
				// A fresh callback now and then, lest removals end the churn.
				if (i % 16 == 0) {
					if (const auto held = weak.lock())
						removers.add(held->addVINAvailableCallback([&] { churn(); }));
					removers.callOne(random());
				}
				std::this_thread::sleep_for(1ms);
			}
		});
		// Half the rounds the test drops the device early, while the callbacks still multiply; in the others a
		// callback drops it.
		if (round % 2 == 1)
			EXPECT_TRUE(eventually([&] { return calls >= 10; }));
		else
			EXPECT_TRUE(eventually([&] { return weak.expired(); })) << calls;
		owner.take();
		ASSERT_TRUE(destroyed.wait());
		stirring = false;
		stirrer.join();
		removers.callAll();
	}
}

} // namespace
} // namespace velnor::test
