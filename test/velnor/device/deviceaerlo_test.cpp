/*
 * Drives a device model against a simulated Aerlo module and checks what the model reports, what
 * it sends back and when it polls. A test first gives the module its state, such as captures, a
 * sleep request or a VIN. Registering a callback then starts the polling thread, and removing the
 * last one ends it. Reports are collected in `Recorded` lists, while traffic is read from the
 * module's records. Other tests call the queries directly, or mix registration, removal and
 * queries across threads and inside callbacks.
 */
#include "test/doubles/simaerlo.h"
#include "test/velnor/device/diskmodel.h"
#include "test/velnor/device/recorded.h"

#include <atomic>
#include <thread>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using Type = APIEvent::Type;
using Bytes = std::vector<uint8_t>;
using sim::AerloCapture;
namespace aerlo = sim::aerlo;

const sim::CommandKey recordKey = sim::CommandKey::Of(aerlo::Command);

// Builds a capture whose numbers follow from its word, so a report shows which capture and upload
// it came from. Word 1 gives the value 0x11223345, and its second upload gets 0x1001 and 0x2001.
AerloCapture Capture(uint16_t word, std::array<bool, 2> present, uint8_t flags = 0x10) {
	AerloCapture capture;
	capture.word = word;
	capture.flags = flags;
	// Both halves are set to show that only the low four bits are reported: 0xA5 arrives as 0x05.
	capture.nibble = 0xA5;
	capture.value = 0x11223344u + word;
	for (size_t j = 0; j < 2; j++)
		capture.uploads[j] = {present[j], 0x1000u * word + uint32_t(j), 0x2000u * word + uint32_t(j)};
	return capture;
}

class AerloTest : public DiskDeviceTest<MemoryModel> {
protected:
	// The short period is set before a callback is registered, so no polling thread is running yet
	// that could read it at the same time.
	MemoryModel& openPolling() {
		auto& model = open();
		model.aerloThread.period = 30ms;
		return model;
	}

	// Records of one word the module was sent.
	std::vector<Bytes> sent(uint16_t word) {
		std::vector<Bytes> matching;
		for (const auto& record : module.records()) {
			if ((record[0] | record[1] << 8) == word)
				matching.push_back(record);
		}
		return matching;
	}

	// Waits until `more` further GetAll records have arrived, counted from the call, and gives up
	// with false after three seconds. Tests use it to let a repeated report turn up before they
	// check that there was none.
	bool polled(size_t more) {
		const size_t now = sent(aerlo::GetAll).size();
		const auto deadline = std::chrono::steady_clock::now() + 3s;
		while (sent(aerlo::GetAll).size() < now + more) {
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			std::this_thread::sleep_for(5ms);
		}
		return true;
	}

	sim::SimulatedAerlo module{simulated};
};

TEST_F(AerloTest, CapturesAreReportedOnceAndClearedAtTheModule) {
	module.setCaptures({Capture(1, {false, true}), Capture(2, {false, false}), Capture(3, {true, false})});
	auto& model = openPolling();
	Recorded<Device::AerloUpload> uploads;

	auto remove = model.addNewCaptureCallback([&](Device::AerloUpload upload) { uploads.add(upload); });
	ASSERT_TRUE(uploads.waitFor(2));
	ASSERT_TRUE(polled(2));
	remove();

	const auto taken = uploads.taken();
	ASSERT_EQ(taken.size(), 2u);
	EXPECT_EQ(taken[0].captureWord, 1);
	EXPECT_EQ(taken[0].uploadFirst, 0x1001u);
	EXPECT_EQ(taken[0].uploadSecond, 0x2001u);
	EXPECT_EQ(taken[0].captureNibble, 0x05);
	EXPECT_EQ(taken[0].captureValue, 0x11223345u);
	EXPECT_EQ(taken[1].captureWord, 3);
	EXPECT_EQ(taken[1].uploadFirst, 0x3000u);
	const auto clears = sent(aerlo::ClearUploads);
	ASSERT_EQ(clears.size(), 1u);
	// Command word 0x11, a length of 3, then one byte per capture in which bit 0 is the first
	// upload and bit 1 the second: 2 for capture 1, 0 for capture 2, 1 for capture 3.
	EXPECT_EQ(clears[0], (Bytes{0x11, 0x00, 0x03, 0x00, 0x02, 0x00, 0x01}));
}

TEST_F(AerloTest, CaptureFlagsAndTheirLimits) {
	// Flags 0xFB: bits 0, 1, 3 set, eight uploads claimed, overflow.
	module.setCaptures({Capture(4, {true, true}, 0xFB), Capture(5, {false, false})});
	auto& model = openPolling();
	Recorded<Device::AerloUpload> uploads;
	auto remove = model.addNewCaptureCallback([&](Device::AerloUpload upload) { uploads.add(upload); });
	ASSERT_TRUE(uploads.waitFor(2));
	remove();

	const auto first = uploads.taken()[0];
	EXPECT_TRUE(first.flagBit0);
	EXPECT_TRUE(first.flagBit1);
	EXPECT_FALSE(first.flagBit2);
	EXPECT_TRUE(first.flagBit3);
	// Capture 4 had both uploads, so its byte is 1 | 2 = 3, whatever number of uploads the flags
	// claim.
	EXPECT_EQ(sent(aerlo::ClearUploads)[0], (Bytes{0x11, 0x00, 0x02, 0x00, 0x03, 0x00}));
	EXPECT_GE(events(Type::AerloUploadStackOverflow), 1u);
	EXPECT_GE(events(Type::AerloStackCommunicationError), 1u);
}

TEST_F(AerloTest, WithoutCaptureCallbacksCapturesStayWithTheModule) {
	module.setCaptures({Capture(1, {true, true})});
	module.setSleepRequest(true, 77);
	auto& model = openPolling();
	Recorded<uint16_t> sleeps;
	auto remove = model.addSleepRequestedCallback([&](uint16_t value) { sleeps.add(value); });
	ASSERT_TRUE(sleeps.waitFor(1));
	ASSERT_TRUE(polled(3));
	remove();

	EXPECT_TRUE(sent(aerlo::ClearUploads).empty());
	EXPECT_EQ(sleeps.taken(), std::vector<uint16_t>{77});
}

TEST_F(AerloTest, SleepRequestsAreDeliveredOncePerRequest) {
	auto& model = openPolling();
	Recorded<uint16_t> sleeps;
	module.setSleepRequest(true, 5);
	auto remove = model.addSleepRequestedCallback([&](uint16_t value) { sleeps.add(value); });
	ASSERT_TRUE(sleeps.waitFor(1));
	ASSERT_TRUE(polled(2));
	module.setSleepRequest(false);
	// A poll has to see the request switched off before it is set again; otherwise the off state
	// could pass between two polls unnoticed.
	ASSERT_TRUE(polled(2));
	module.setSleepRequest(true, 6);
	ASSERT_TRUE(sleeps.waitFor(2));
	ASSERT_TRUE(polled(2));
	remove();

	EXPECT_EQ(sleeps.taken(), (std::vector<uint16_t>{5, 6}));
}

TEST_F(AerloTest, TheVINIsAnnouncedOncePerRegistration) {
	module.setVIN("WVWZZZ1KZAW000001");
	auto& model = openPolling();
	Recorded<int> first;
	Recorded<int> second;
	auto removeFirst = model.addVINAvailableCallback([&] { first.add(1); });
	ASSERT_TRUE(first.waitFor(1));
	auto removeSecond = model.addVINAvailableCallback([&] { second.add(2); });
	ASSERT_TRUE(second.waitFor(1));
	ASSERT_TRUE(polled(3));
	removeFirst();
	removeSecond();

	EXPECT_EQ(first.taken().size(), 1u);
	EXPECT_EQ(second.taken().size(), 1u);
}

TEST_F(AerloTest, RemovingTheLastCaptureCallbackKeepsTheThreadForAVINCallback) {
	auto& model = openPolling();
	auto removeCapture = model.addNewCaptureCallback([](Device::AerloUpload) {});
	auto removeVIN = model.addVINAvailableCallback([] {});
	removeCapture();
	EXPECT_TRUE(polled(2));
	removeVIN();

	const size_t polls = sent(aerlo::GetAll).size();
	std::this_thread::sleep_for(150ms);
	EXPECT_EQ(sent(aerlo::GetAll).size(), polls);
}

TEST_F(AerloTest, QueriesReadAndWriteTheModulesSignals) {
	auto& model = open();
	module.setSignalValue(aerlo::SleepRequest, 1);
	module.setSignalValue(aerlo::VINEnabled, 0);
	module.setVIN("WVWZZZ1KZAW000001");

	EXPECT_EQ(model.isSleepRequested(), true);
	EXPECT_EQ(model.isVINEnabled(), false);
	EXPECT_EQ(model.getVIN(), "WVWZZZ1KZAW000001");
	EXPECT_TRUE(model.allowSleep(true));
	EXPECT_EQ(module.signalBytes(aerlo::SleepRequest), Bytes(8, 0));
	EXPECT_TRUE(model.allowSleep(false));
	EXPECT_EQ(module.signalBytes(aerlo::SleepRequest), (Bytes{0, 0, 0, 0, 2, 0, 0, 0}));
	const auto records = sent(aerlo::SetSignal);
	ASSERT_EQ(records.size(), 2u);
	// The length 0x0A counts what follows it: two bytes naming the signal and eight bytes of
	// value.
	EXPECT_EQ(records[1], (Bytes{0x12, 0x00, 0x0A, 0x00, 0x6D, 0x00, 0, 0, 0, 0, 2, 0, 0, 0}));
}

TEST_F(AerloTest, AQueryTakesOnlyTheAnswerToItsOwnRequest) {
	auto& model = open();
	// A module still answering an earlier SetSignal.
	simulated->setHandler(recordKey, [](const sim::HostMessage&) {
		// The fifth byte of the answer names the command it belongs to, here 0x12 for SetSignal.
		// Neither query sent that, so both pass it over and end as if nothing had come, hence
		// NoDeviceResponse.
		return std::vector<sim::DeviceReply>{
		    {aerlo::NetId, {0x14, 0x00, 0x04, 0x00, 0x12, 0x00, 0x01, 0x00}}};
	});

	EXPECT_EQ(model.isSleepRequested(), std::nullopt);
	EXPECT_EQ(model.getVIN(), std::nullopt);

	EXPECT_EQ(events(Type::NoDeviceResponse), 2u);
	EXPECT_EQ(events(Type::ValueNotYetPresent), 0u);
}

TEST_F(AerloTest, AFailedResultIsNoValue) {
	auto& model = open();
	simulated->setHandler(recordKey, [](const sim::HostMessage& message) {
		// The request's own command byte is echoed, so the answer is accepted as the right one,
		// and the zero after it reports failure.
		return std::vector<sim::DeviceReply>{
		    {aerlo::NetId, {0x14, 0x00, 0x04, 0x00, message.payload[0], 0x00, 0x00, 0x00}}};
	});
	EXPECT_FALSE(model.allowSleep(true));
	EXPECT_EQ(model.isVINEnabled(), std::nullopt);
	EXPECT_EQ(events(Type::ValueNotYetPresent), 2u);
}

TEST_F(AerloTest, ModelsWithoutTheModuleAndClosedDevicesRefuse) {
	DiskModelOptions withoutModule;
	withoutModule.aerlo = false;
	auto& plain = open(withoutModule);
	EXPECT_FALSE(plain.addNewCaptureCallback([](Device::AerloUpload) {}));
	EXPECT_FALSE(plain.addSleepRequestedCallback([](uint16_t) {}));
	EXPECT_FALSE(plain.addVINAvailableCallback([] {}));
	EXPECT_EQ(plain.isSleepRequested(), std::nullopt);
	EXPECT_FALSE(plain.allowSleep(true));
	EXPECT_EQ(events(Type::AerloNotSupported), 5u);
	EXPECT_TRUE(module.records().empty());

	auto& model = open();
	model.close();
	EXPECT_FALSE(model.addVINAvailableCallback([] {}));
	EXPECT_EQ(model.getVIN(), std::nullopt);
	EXPECT_EQ(events(Type::DeviceCurrentlyClosed), 2u);
}

TEST_F(AerloTest, RemoversAreSafeFromCallbacksAndAfterTheDevice) {
	module.setVIN("VIN");
	auto& model = openPolling();
	std::function<void()> remove;
	std::mutex removeMutex;
	{
		// The polling thread may run the callback before `remove` has been assigned. Holding the
		// mutex across the registration makes the callback wait until there is something to call.
		std::lock_guard lock(removeMutex);
		remove = model.addVINAvailableCallback([&] {
			std::lock_guard held(removeMutex);
			// This runs on the polling thread itself, so removing the last callback here must end
			// the polling without waiting for that thread to finish.
			remove();
		});
	}
	ASSERT_TRUE(polled(1));
	std::this_thread::sleep_for(100ms);
	const size_t polls = sent(aerlo::GetAll).size();
	std::this_thread::sleep_for(100ms);
	EXPECT_EQ(sent(aerlo::GetAll).size(), polls);

	auto later = model.addSleepRequestedCallback([](uint16_t) {});
	ASSERT_TRUE(polled(1));
	device.reset();
	later();
}

// Registrations, removals and queries from several threads and from inside
// callbacks, with the thread started and stopped again and again, for the
// thread sanitizer.
TEST_F(AerloTest, RegistrationsRemovalsAndQueriesRaceSafely) {
	module.setCaptures({Capture(1, {true, false})});
	module.setSleepRequest(true, 1);
	module.setVIN("VIN");
	auto& model = openPolling();
	model.aerloThread.period = 1ms;
	std::atomic<int> nested{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&, t] {
			for (int i = 0; i < 20; i++) {
				std::function<void()> remove;
				switch (t) {
					case 0:
						remove = model.addNewCaptureCallback([&](Device::AerloUpload) {
							if (nested++ < 30)
								model.addVINAvailableCallback([] {})();
						});
						module.setCaptures({Capture(uint16_t(i), {true, false})});
						break;
					case 1:
						remove = model.addSleepRequestedCallback([&](uint16_t) { model.isVINEnabled(); });
						module.setSleepRequest(i % 2 == 0, uint16_t(i));
						break;
					case 2:
						remove = model.addVINAvailableCallback([] {});
						break;
					default:
						model.isSleepRequested();
						break;
				}
				std::this_thread::sleep_for(1ms);
				// The querying thread registers nothing, and calling an empty std::function would
				// throw.
				if (remove)
					remove();
			}
		});
	}
	for (auto& thread : threads)
		thread.join();
	std::unique_lock lock(model.aerloMutex);
	// Each registration has been removed by now, so the last removal must have stopped the thread.
	EXPECT_FALSE(model.aerloThread.running(lock));
}

} // namespace
} // namespace velnor::test
