/*
 * Runs message polling end to end: a simulated device sends CAN records, the callback that polling
 * registers queues the messages passing the filter, and getMessages takes them out oldest first.
 * Polling is turned on before frames are sent, because that callback is what queues them. Frames
 * are numbered by arbitration identifier, so comparing identifiers shows loss, order and
 * duplicates. The queue size tells that a frame has arrived, and overflow events account for
 * frames dropped at the limit.
 */
#include "test/doubles/simframing.h"
#include "test/doubles/simrecords.h"
#include "test/velnor/device/onlinedevice.h"
#include "velnor/communication/message/canmessage.h"

#include <algorithm>
#include <future>
#include <string>
#include <thread>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using Messages = std::vector<std::shared_ptr<Message>>;

class DevicePollingTest : public OnlineDeviceTest {
protected:
	// CAN frames with identifiers first, first + 1, ... on DW CAN 01, each
	// counted in the queue before the next is sent.
	void sendFrames(TestModel& device, size_t count, uint32_t first = 1) {
		// Works only while nobody takes messages out and the queue is below its limit: at the
		// limit a new frame pushes out an old one, the size does not rise and the wait runs out. A
		// failed ASSERT leaves only this helper, not the calling test.
		for (size_t i = 0; i < count; i++) {
			sim::CanRecord record;
			record.arbitrationId = first + uint32_t(i);
			record.data = {uint8_t(i)};
			const size_t before = device.pollingQueue.size_approx();
			ASSERT_TRUE(simulated->sendRecord(record));
			ASSERT_TRUE(eventually([&] { return device.pollingQueue.size_approx() > before; }));
		}
	}

	static std::vector<uint32_t> identifiers(const Messages& messages) {
		std::vector<uint32_t> ids;
		for (const auto& message : messages) {
			const auto can = std::dynamic_pointer_cast<CANMessage>(message);
			// A message that is no CAN frame becomes 0, an identifier these tests never send, so a
			// stray message breaks the comparison instead of going unnoticed.
			ids.push_back(can ? can->arbitrationId : 0);
		}
		return ids;
	}

	static MessageFilter canFrames() { return MessageFilter(Network::NetID::DWCAN_01); }
};

TEST_F(DevicePollingTest, GetMessagesTakesUpToTheLimitOldestFirst) {
	auto device = onlineDevice();
	ASSERT_TRUE(device->enableMessagePolling(canFrames()));
	sendFrames(*device, 3);

	// The ten null entries would show up as zeros if getMessages appended to them or left some
	// behind. The limit of 2 leaves frame 3 queued.
	Messages taken(10);
	ASSERT_TRUE(device->getMessages(taken, 2, 0ms));
	EXPECT_EQ(identifiers(taken), (std::vector<uint32_t>{1, 2}));
	// A vector that held more ends with exactly what was taken.
	taken.assign(10, nullptr);
	// A limit of 0 means no limit, not no messages.
	ASSERT_TRUE(device->getMessages(taken, 0, 0ms));
	EXPECT_EQ(identifiers(taken), std::vector<uint32_t>{3});

	const auto [none, ok] = device->getMessages();
	EXPECT_TRUE(ok);
	EXPECT_TRUE(none.empty());
	EXPECT_TRUE(device->close());
}

TEST_F(DevicePollingTest, TheTimeOutBoundsTheWaitForTheFirstMessage) {
	auto device = onlineDevice();
	ASSERT_TRUE(device->enableMessagePolling(canFrames()));
	Messages taken;

	auto start = std::chrono::steady_clock::now();
	ASSERT_TRUE(device->getMessages(taken, 0, 0ms));
	EXPECT_TRUE(taken.empty());
	EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);

	start = std::chrono::steady_clock::now();
	ASSERT_TRUE(device->getMessages(taken, 0, 100ms));
	const auto waited = std::chrono::steady_clock::now() - start;
	EXPECT_TRUE(taken.empty());
	EXPECT_GE(waited, 100ms);
	EXPECT_LT(waited, 1s);

	// A message that comes during the wait ends it.
	auto later = std::async(std::launch::async, [&] {
		std::this_thread::sleep_for(100ms);
		sim::CanRecord record;
		record.arbitrationId = 9;
		return simulated->sendRecord(record);
	});
	start = std::chrono::steady_clock::now();
	ASSERT_TRUE(device->getMessages(taken, 0, 5s));
	// Far below the 5 s time-out, so passing means that the message ended the wait, about 100 ms
	// in.
	EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
	EXPECT_TRUE(later.get());
	EXPECT_EQ(identifiers(taken), std::vector<uint32_t>{9});
	EXPECT_TRUE(device->close());
}

TEST_F(DevicePollingTest, AnEndlessWaitEndsWhenPollingIsDisabled) {
	auto device = onlineDevice();
	ASSERT_TRUE(device->enableMessagePolling(canFrames()));
	auto waiting = std::async(std::launch::async, [&] {
		Messages taken;
		// A negative time-out waits without end. No frame is sent here, so the call returns only
		// once polling is disabled, and then with success and nothing taken.
		const bool ok = device->getMessages(taken, 0, -1ms);
		return std::make_pair(ok, taken.size());
	});
	EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
	ASSERT_TRUE(device->disableMessagePolling());
	ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
	EXPECT_EQ(waiting.get(), std::make_pair(true, size_t(0)));
	EXPECT_TRUE(device->close());
}

TEST_F(DevicePollingTest, WithoutAFilterTheDevicesOwnRepliesAreQueuedToo) {
	auto device = onlineDevice();
	ASSERT_TRUE(device->enableMessagePolling());
	// No CAN frame is sent here: the reply to this command is the message to be queued, which
	// canFrames() would keep out.
	ASSERT_TRUE(device->com->sendCommand(Command::RequestStatusUpdate));
	ASSERT_TRUE(eventually([&] { return device->pollingQueue.size_approx() > 0; }));
	const auto [taken, ok] = device->getMessages();
	ASSERT_TRUE(ok);
	ASSERT_FALSE(taken.empty());
	EXPECT_EQ(taken[0]->type, Message::Type::ResetStatus);
	EXPECT_TRUE(device->close());
}

TEST_F(DevicePollingTest, AboveTheLimitTheOldestAreDroppedWithOneWarningEach) {
	auto device = onlineDevice();
	device->pollingMessageLimit = 4;
	ASSERT_TRUE(device->enableMessagePolling(canFrames()));
	sendFrames(*device, 4);
	// The queue stays at its limit, so the frames after the fourth are
	// watched through a callback of the test's own.
	std::atomic<int> seen{0};
	device->com->addMessageCallback(
	    std::make_shared<MessageCallback>(canFrames(), [&](std::shared_ptr<Message>) { seen++; }));
	for (uint32_t id = 5; id <= 6; id++) {
		sim::CanRecord record;
		record.arbitrationId = id;
		ASSERT_TRUE(simulated->sendRecord(record));
	}
	ASSERT_TRUE(eventually([&] { return seen == 2; }));

	// Frames 1 to 4 fill the queue; 5 pushes out 1 and 6 pushes out 2, which gives two warnings
	// and leaves 3, 4, 5, 6.
	EXPECT_EQ(events(APIEvent::Type::PollingMessageOverflow), 2u);
	const auto [taken, ok] = device->getMessages();
	ASSERT_TRUE(ok);
	EXPECT_EQ(identifiers(taken), (std::vector<uint32_t>{3, 4, 5, 6}));
	EXPECT_TRUE(device->close());
}

TEST_F(DevicePollingTest, CallsOutOfStateAreRefused) {
	auto device = onlineDevice();
	Messages taken;
	EXPECT_FALSE(device->disableMessagePolling());
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceNotCurrentlyPolling);
	EXPECT_FALSE(device->getMessages(taken, 0, 0ms));
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceNotCurrentlyPolling);

	ASSERT_TRUE(device->enableMessagePolling());
	EXPECT_FALSE(device->enableMessagePolling());
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyPolling);

	ASSERT_TRUE(device->goOffline());
	EXPECT_FALSE(device->getMessages(taken, 0, 0ms));
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyOffline);
	ASSERT_TRUE(device->close());
	// Polling is off by now too, yet the error names the closed state: that check comes before the
	// polling one.
	EXPECT_FALSE(device->getMessages().second);
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyClosed);
	// The close turned polling off.
	EXPECT_EQ(device->pollingCallbackId, 0);
}

TEST_F(DevicePollingTest, DisablingEmptiesTheQueueOfAnOnlineDevice) {
	auto device = onlineDevice();
	ASSERT_TRUE(device->enableMessagePolling(canFrames()));
	sendFrames(*device, 2);
	ASSERT_TRUE(device->disableMessagePolling());
	EXPECT_EQ(device->pollingQueue.size_approx(), 0u);
	EXPECT_TRUE(device->close());
}

// The read thread fills the queue while a user thread empties it, and with a
// small limit the read thread takes the oldest out as well: every frame
// arrives once and in order, or is dropped with one warning, however the
// threads interleave.
TEST_F(DevicePollingTest, PollingWhileTheDeviceStreamsLosesAndReordersNothing) {
	// The total must be a multiple of the batch size, as a batch is always sent whole: the 40th
	// starts at 19501 and ends at exactly 20000, the identifier the reading loop waits for.
	constexpr uint32_t frames = 20000;
	constexpr uint32_t framesPerWrite = 500;
	// With room for all 20000 frames nothing may be dropped; with room for 64, drops can happen
	// while the user thread is taking messages.
	for (const size_t limit : {size_t(frames), size_t(64)}) {
		SCOPED_TRACE("limit " + std::to_string(limit));
		EventManager::ResetInstance();
		// Room for a warning per frame.
		EventManager::GetInstance().setEventLimit(2 * frames);
		auto device = onlineDevice();
		device->pollingMessageLimit = limit;
		ASSERT_TRUE(device->enableMessagePolling(canFrames()));

		std::thread streamer([&] {
			for (uint32_t first = 1; first <= frames; first += framesPerWrite) {
				std::vector<uint8_t> bytes;
				for (uint32_t id = first; id < first + framesPerWrite; id++) {
					sim::CanRecord record;
					record.arbitrationId = id;
					// Identifiers go up to 20000, beyond the 2047 that a standard 11-bit
					// identifier can hold.
					record.extended = true;
					record.data = {uint8_t(id)};
					const auto frame = sim::buildDeviceFrame(sim::recordNetId(record), sim::buildRecord(record));
					bytes.insert(bytes.end(), frame.begin(), frame.end());
				}
				simulated->sendRawBytes(bytes);
			}
		});
		// Taken until the last frame came: the one dropped is always the oldest.
		std::vector<uint32_t> seen;
		// Keeps a lost last frame from hanging the loop; the checks below then fail instead.
		const auto deadline = std::chrono::steady_clock::now() + 60s;
		Messages taken;
		while ((seen.empty() || seen.back() != frames) && std::chrono::steady_clock::now() < deadline) {
			ASSERT_TRUE(device->getMessages(taken, 64, 100ms));
			const auto ids = identifiers(taken);
			seen.insert(seen.end(), ids.begin(), ids.end());
		}
		streamer.join();

		ASSERT_FALSE(seen.empty());
		EXPECT_EQ(seen.back(), frames);
		// is_sorted lets equal neighbours pass and adjacent_find rejects them, so together they
		// demand strictly rising identifiers.
		EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()) &&
		            std::adjacent_find(seen.begin(), seen.end()) == seen.end())
		    << "each frame at most once, in order";
		// Each frame is either taken or dropped with one warning: 15000 taken would need 5000
		// warnings.
		EXPECT_EQ(seen.size() + events(APIEvent::Type::PollingMessageOverflow), size_t(frames));
		if (limit == frames) {
			EXPECT_EQ(seen.size(), size_t(frames));
		}
		EXPECT_TRUE(device->close());
	}
}

} // namespace
} // namespace velnor::test
