/*
 * Drives a Communication over an in-process simulated device and checks its life cycle, callback
 * registry, dispatching, pausing, framing and command sending. The usual path is to register a
 * Collector, open, let the device send, wait on the Collector, close, and then compare the
 * messages or the events taken from the reports. Tests of dispatching alone skip the device and
 * call the dispatch methods on the test thread, so plain vectors are enough for their logs. Where
 * the read thread calls back, the results a test compares go through a mutex or an atomic.
 */
#include "test/velnor/communication/communicationfixture.h"
#include "velnor/api/eventmanager.h"
#include "velnor/communication/driver.h"
#include "velnor/communication/message/canmessage.h"
#include "velnor/communication/ringbuffer.h"

#include <atomic>
#include <ctime>
#include <future>
#include <set>
#include <thread>

namespace velnor::testing {
namespace {

using namespace std::chrono_literals;
using Type = APIEvent::Type;
using Severity = APIEvent::Severity;

// The callback keeps a bare pointer to the collector, because function() captures this. The
// collector is local to a test while com belongs to the fixture and lives longer, so the reader
// has to be closed before the test body returns.
std::shared_ptr<MessageCallback> Listen(Collector& collector) {
	return std::make_shared<MessageCallback>(MessageFilter(), collector.function());
}

std::shared_ptr<MessageCallback> Listen(MessageCallback::Function function) {
	return std::make_shared<MessageCallback>(MessageFilter(), std::move(function));
}

sim::CanRecord Can(uint32_t id, uint64_t ticks) {
	sim::CanRecord record;
	record.arbitrationId = id;
	record.data = {1, 2, 3, 4};
	record.ticks = ticks;
	return record;
}

std::vector<uint8_t> CanPacket(uint32_t id) {
	// A long-form receive packet around a CAN record.
	const auto payload = sim::buildCanRecord(Can(id, 1));
	// The length counts the six header bytes as well and is stored low byte first. A payload of 24
	// bytes, for example, gives 30, so bytes 2 and 3 become 0x1E and 0x00. Bytes 1 and 5 keep the
	// zero the vector starts with.
	const auto total = static_cast<uint16_t>(payload.size() + 6);
	std::vector<uint8_t> packet(total);
	packet[0] = 0xAA;
	packet[2] = static_cast<uint8_t>(total & 0xFF);
	packet[3] = static_cast<uint8_t>(total >> 8);
	packet[4] = 0x01;
	std::copy(payload.begin(), payload.end(), packet.begin() + 6);
	return packet;
}

// Gives 0xFFFFFFFF for a null message or one that is not CAN. CAN ids have at most 29 bits, so
// this value cannot match an id a test expects.
uint32_t ArbitrationId(const std::shared_ptr<Message>& message) {
	const auto can = std::dynamic_pointer_cast<CANMessage>(message);
	return can ? can->arbitrationId : 0xFFFFFFFF;
}

// Runs `action` on its own thread and tells whether it finished in time; a
// hang fails the test instead of stalling the run.
template <typename Action>
bool FinishesWithin(std::chrono::milliseconds limit, Action action) {
	// launch::async forces a separate thread. With the default policy the action might start only
	// inside wait() or get(), and wait_for would then never say ready.
	auto done = std::async(std::launch::async, std::move(action));
	if (done.wait_for(limit) != std::future_status::ready) {
		ADD_FAILURE() << "did not finish within " << limit.count() << " ms";
		done.wait(); // the object must not go while the call still runs
		return false;
	}
	done.get();
	return true;
}

TEST_F(CommunicationTest, OpenAndCloseReportMisuse) {
	EXPECT_FALSE(com->close());
	// taken() also empties the record, so each comparison covers just the events since the one
	// before. The successful open and close in between must therefore add none.
	EXPECT_EQ(reports.taken(), (std::vector<ReportedEvent>{{Type::DeviceCurrentlyClosed, Severity::Error}}));

	ASSERT_TRUE(com->open());
	EXPECT_TRUE(com->isOpen());
	EXPECT_FALSE(com->open());
	EXPECT_EQ(reports.taken(), (std::vector<ReportedEvent>{{Type::DeviceCurrentlyOpen, Severity::Error}}));

	EXPECT_TRUE(com->close());
	EXPECT_FALSE(com->isOpen());
	EXPECT_FALSE(com->readThread.joinable());
	EXPECT_FALSE(com->close());
	EXPECT_EQ(reports.taken(), (std::vector<ReportedEvent>{{Type::DeviceCurrentlyClosed, Severity::Error}}));
}

TEST_F(CommunicationTest, OpenFailsWhenTheDriverDoes) {
	driver->refuseOpen = true;
	EXPECT_FALSE(com->open());
	EXPECT_FALSE(com->readThread.joinable());
	EXPECT_EQ(reports.taken(), (std::vector<ReportedEvent>{{Type::DriverFailedToOpen, Severity::Error}}));
}

TEST_F(CommunicationTest, ReopenedObjectReadsAgain) {
	Collector collector;
	com->addMessageCallback(Listen(collector));
	for (uint32_t round = 1; round <= 2; round++) {
		ASSERT_TRUE(com->open());
		ASSERT_TRUE(device->sendRecord(Can(round, round)));
		// The callback is registered once and outlasts close(), and the collector is not emptied,
		// so the count is a running total: round 2 waits for two messages.
		ASSERT_TRUE(collector.waitFor(round));
		EXPECT_EQ(ArbitrationId(collector.all().back()), round);
		ASSERT_TRUE(com->close());
	}
}

TEST_F(CommunicationTest, CloseOnADisconnectedObjectJoinsAndClosesTheDriver) {
	ASSERT_TRUE(com->open());
	driver->unplug();
	ASSERT_TRUE(com->isDisconnected());
	EXPECT_TRUE(FinishesWithin(5s, [&] { EXPECT_TRUE(com->close()); }));
	EXPECT_FALSE(com->readThread.joinable());
	EXPECT_FALSE(com->isDisconnected());
	EXPECT_FALSE(com->isOpen());
}

TEST_F(CommunicationTest, StartingOverARunningReaderReplacesIt) {
	Collector collector;
	com->addMessageCallback(Listen(collector));
	ASSERT_TRUE(com->open());
	// Assigning over a running std::thread would end the process.
	com->spawnThreads();
	ASSERT_TRUE(device->sendRecord(Can(7, 7)));
	ASSERT_TRUE(collector.waitFor(1));
	EXPECT_TRUE(com->close());
	EXPECT_EQ(collector.size(), 1u);
}

TEST_F(CommunicationTest, BytesReachEveryCallbackInOrder) {
	// One log for both callbacks shows the order within each message too.
	std::mutex logMutex;
	std::vector<std::pair<int, uint64_t>> log;
	auto logger = [&](int which) {
		return [&, which](std::shared_ptr<Message> message) {
			std::lock_guard lock(logMutex);
			log.emplace_back(which, message->timestamp);
		};
	};
	// Registered last, so by the time it has counted a message both loggers have run for it.
	Collector done;
	com->addMessageCallback(Listen(logger(1)));
	com->addMessageCallback(Listen(logger(2)));
	com->addMessageCallback(Listen(done));
	ASSERT_TRUE(com->open());

	constexpr size_t Records = 3000;
	sim::StreamSpec stream;
	stream.records = {Can(0x100, 0)};
	stream.count = Records;
	stream.firstTick = 1000;
	ASSERT_TRUE(device->streamBusRecords(stream));
	ASSERT_TRUE(done.waitFor(Records));
	ASSERT_TRUE(device->waitForStreamEnd(10s));
	ASSERT_TRUE(com->close());

	std::lock_guard lock(logMutex);
	ASSERT_EQ(log.size(), 2 * Records);
	// Each message leaves two entries, so message i sits at 2i and 2i + 1. Message 5 is at 10 and
	// 11, and its time must be greater than that of message 4 at index 8.
	for (size_t i = 0; i < Records; i++) {
		const auto& first = log[2 * i];
		const auto& second = log[2 * i + 1];
		ASSERT_EQ(first.first, 1) << "message " << i;
		ASSERT_EQ(second.first, 2) << "message " << i;
		ASSERT_EQ(first.second, second.second);
		if (i > 0) {
			ASSERT_GT(first.second, log[2 * i - 2].second) << "message " << i << " out of order";
		}
	}
}

TEST_F(CommunicationTest, RemovedCallbackIsNeverCalledAgain) {
	std::atomic<bool> removed{false};
	std::atomic<size_t> calls{0};
	std::atomic<size_t> callsAfterRemoval{0};
	Collector stillFlowing;
	const auto id = com->addMessageCallback(Listen([&](std::shared_ptr<Message>) {
		calls++;
		if (removed)
			callsAfterRemoval++;
	}));
	com->addMessageCallback(Listen(stillFlowing));
	ASSERT_TRUE(com->open());

	sim::StreamSpec stream;
	stream.records = {Can(0x200, 0)};
	stream.count = 20000;
	ASSERT_TRUE(device->streamBusRecords(stream));
	ASSERT_TRUE(stillFlowing.waitFor(100));
	EXPECT_TRUE(com->removeMessageCallback(id));
	// Set only after the removal has returned. A call that reads the flag while the removal is
	// still under way is not counted; one that reads it later is, so no call may still be to come
	// when the removal returns.
	removed = true;
	const size_t seenAtRemoval = stillFlowing.size();
	// Five hundred further messages prove that dispatching went on after the removal; without them
	// zero late calls would say nothing. The stream of 20000 is far longer than this needs and is
	// stopped early.
	ASSERT_TRUE(stillFlowing.waitFor(seenAtRemoval + 500));
	device->stopStream();
	ASSERT_TRUE(com->close());

	EXPECT_GT(calls.load(), 0u);
	EXPECT_EQ(callsAfterRemoval.load(), 0u);
}

TEST_F(CommunicationTest, CallbackIdsComeFromOneGrowingCounter) {
	auto other = std::make_unique<Communication>(reports.reporter(), nullptr, nullptr, nullptr, nullptr);
	Collector collector;
	const auto first = com->addMessageCallback(Listen(collector));
	const auto second = other->addMessageCallback(Listen(collector));
	const auto third = com->addMessageCallback(Listen(collector));
	// The counter is shared by all objects in the process and other tests may have moved it, so
	// ids are compared with each other and not with fixed numbers.
	EXPECT_GE(first, 1);
	EXPECT_EQ(second, first + 1);
	EXPECT_EQ(third, second + 1);

	EXPECT_TRUE(com->removeMessageCallback(first));
	// Removing an id twice, or one that is not registered, still returns true and reports nothing.
	EXPECT_TRUE(com->removeMessageCallback(first));
	EXPECT_TRUE(com->removeMessageCallback(987654321));
	EXPECT_GT(com->addMessageCallback(Listen(collector)), third) << "an id was reused";
	EXPECT_TRUE(reports.taken().empty());
}

TEST_F(CommunicationTest, CallbackIdsStayUniqueUnderConcurrentRegistration) {
	constexpr int Objects = 4;
	constexpr int ThreadsPerObject = 3;
	constexpr int PerThread = 500;
	std::vector<std::unique_ptr<Communication>> objects;
	for (int i = 0; i < Objects; i++)
		objects.push_back(std::make_unique<Communication>(reports.reporter(), nullptr, nullptr, nullptr, nullptr));

	std::vector<std::vector<Communication::CallbackId>> ids(Objects * ThreadsPerObject);
	std::vector<std::thread> threads;
	const auto callback = Listen([](std::shared_ptr<Message>) {});
	for (int t = 0; t < Objects * ThreadsPerObject; t++) {
		// Thread t works on object t % 4, so threads 0, 4 and 8 register on object 0 at the same
		// time. Each thread appends to its own list, which exists before the threads start, so the
		// lists need no lock.
		threads.emplace_back([&, t] {
			for (int i = 0; i < PerThread; i++)
				ids[t].push_back(objects[t % Objects]->addMessageCallback(callback));
		});
	}
	for (auto& thread : threads)
		thread.join();

	std::set<Communication::CallbackId> unique;
	for (const auto& list : ids)
		unique.insert(list.begin(), list.end());
	// A set drops duplicates: 12 threads with 500 ids each must leave 6000. Below, each object
	// must hold 3 * 500 = 1500 entries, so no insertion was lost either.
	EXPECT_EQ(unique.size(), size_t(Objects * ThreadsPerObject * PerThread));
	for (const auto& object : objects) {
		std::lock_guard lock(object->callbackMutex);
		EXPECT_EQ(object->callbacks.size(), size_t(ThreadsPerObject * PerThread));
	}
}

TEST_F(CommunicationTest, CallbackIdsDoNotWrapAtThirtyTwoBits) {
	// The counter is static, and the high value stays after the test. The next id is 2147483647
	// and the one after it 2147483648, which a signed 32-bit type cannot hold.
	Communication::messageCallbackIDCounter = INT32_MAX;
	Collector collector;
	const auto last32 = com->addMessageCallback(Listen(collector));
	const auto next = com->addMessageCallback(Listen(collector));
	EXPECT_EQ(last32, INT32_MAX);
	EXPECT_EQ(next, Communication::CallbackId(INT32_MAX) + 1);
	EXPECT_TRUE(com->removeMessageCallback(next));
	std::lock_guard lock(com->callbackMutex);
	EXPECT_EQ(com->callbacks.count(last32), 1u);
}

TEST_F(CommunicationTest, DispatchAfterStopReachesNoCallback) {
	Collector collector;
	com->addMessageCallback(Listen(collector));
	auto frame = std::make_shared<CANMessage>();
	// An object that was never opened still dispatches. The stop is an effect of close(), after
	// which the same call reaches nobody.
	com->dispatchMessage(frame);
	EXPECT_EQ(collector.size(), 1u);

	ASSERT_TRUE(com->open());
	ASSERT_TRUE(com->close());
	com->dispatchMessage(frame);
	EXPECT_EQ(collector.size(), 1u);
}

TEST_F(CommunicationTest, CallbacksRunWithErrorsUndowngradedAndTheMarkReturns) {
	auto& events = EventManager::GetInstance();
	std::vector<bool> downgradingInside;
	com->addMessageCallback(Listen(
	    [&](std::shared_ptr<Message>) { downgradingInside.push_back(events.isDowngradingErrorsOnCurrentThread()); }));

	// The mark belongs to the current thread. Dispatching has to lift it while callbacks run and
	// put it back afterwards, and must not set it on a thread that had none, hence the two rounds.
	events.downgradeErrorsOnCurrentThread();
	com->dispatchMessage(std::make_shared<CANMessage>());
	EXPECT_TRUE(events.isDowngradingErrorsOnCurrentThread());
	events.cancelErrorDowngradingOnCurrentThread();
	com->dispatchMessage(std::make_shared<CANMessage>());
	EXPECT_FALSE(events.isDowngradingErrorsOnCurrentThread());
	EXPECT_EQ(downgradingInside, (std::vector<bool>{false, false}));

	// On the read thread, which marks itself.
	Collector collector;
	// Starts as true so that the test fails if the callback never runs.
	std::atomic<bool> readThreadDowngrading{true};
	com->addMessageCallback(
	    Listen([&](std::shared_ptr<Message>) { readThreadDowngrading = events.isDowngradingErrorsOnCurrentThread(); }));
	// Registered after the callback that stores the flag, so a counted message means the flag has
	// been written.
	com->addMessageCallback(Listen(collector));
	ASSERT_TRUE(com->open());
	ASSERT_TRUE(device->sendRecord(Can(1, 1)));
	ASSERT_TRUE(collector.waitFor(1));
	ASSERT_TRUE(com->close());
	EXPECT_FALSE(readThreadDowngrading);
}

TEST_F(CommunicationTest, BatchOfPacketsDispatchesLikeEachMessageAlone) {
	auto& events = EventManager::GetInstance();
	std::vector<bool> downgradingInside;
	std::vector<uint32_t> ids;
	com->addMessageCallback(Listen([&](std::shared_ptr<Message> message) {
		downgradingInside.push_back(events.isDowngradingErrorsOnCurrentThread());
		ids.push_back(ArbitrationId(message));
		// Only the second message gets through without a throw, so 150 messages give 149 reports.
		if (ids.size() != 2)
			throw std::runtime_error("callback failed");
	}));
	// More packets than are dispatched at one go.
	constexpr uint32_t count = 150;
	RingBuffer bytes(1 << 16);
	std::vector<uint32_t> expectedIds;
	for (uint32_t id = 1; id <= count; id++) {
		ASSERT_TRUE(bytes.write(CanPacket(id)));
		expectedIds.push_back(id);
	}
	// The packetizer is fed directly and the object stays closed, so no read thread competes for
	// the packets and the callbacks run on this thread.
	ASSERT_TRUE(com->packetizer->input(bytes));
	ASSERT_EQ(com->packetizer->output().size(), count);

	events.downgradeErrorsOnCurrentThread();
	com->dispatchPackets(com->packetizer->output());
	EXPECT_TRUE(events.isDowngradingErrorsOnCurrentThread()) << "the mark returns after the batch";
	events.cancelErrorDowngradingOnCurrentThread();

	EXPECT_EQ(ids, expectedIds);
	EXPECT_EQ(downgradingInside, std::vector<bool>(count, false));
	EXPECT_EQ(reports.taken(), (std::vector<ReportedEvent>(count - 1, ReportedEvent{Type::Unknown, Severity::Error})))
	    << "one report per message whose callback threw";
}

TEST_F(CommunicationTest, ACallbackThatMarksItsThreadLeavesLaterMessagesCallbacksUnmarked) {
	auto& events = EventManager::GetInstance();
	std::vector<bool> downgradingInside;
	com->addMessageCallback(Listen([&](std::shared_ptr<Message>) {
		downgradingInside.push_back(events.isDowngradingErrorsOnCurrentThread());
		// The list is cleared for each round, so the mark is set at the first of five messages
		// both times.
		if (downgradingInside.size() == 1)
			events.downgradeErrorsOnCurrentThread();
	}));
	constexpr uint32_t count = 5;
	RingBuffer bytes(1 << 16);
	for (const bool markedBefore : {true, false}) {
		SCOPED_TRACE(markedBefore ? "thread marked" : "thread not marked");
		for (uint32_t id = 1; id <= count; id++)
			ASSERT_TRUE(bytes.write(CanPacket(id)));
		ASSERT_TRUE(com->packetizer->input(bytes));
		ASSERT_EQ(com->packetizer->output().size(), count);
		downgradingInside.clear();
		if (markedBefore)
			events.downgradeErrorsOnCurrentThread();
		else
			events.cancelErrorDowngradingOnCurrentThread();
		com->dispatchPackets(com->packetizer->output());
		EXPECT_EQ(downgradingInside, std::vector<bool>(count, false));
		// As one message at a time: the mark a callback set stays after it.
		EXPECT_TRUE(events.isDowngradingErrorsOnCurrentThread());
	}
	// The mark would otherwise stay on the test thread and reach the tests that run after this
	// one.
	events.cancelErrorDowngradingOnCurrentThread();
}

TEST_F(CommunicationTest, ThrowingCallbackCostsNoMessage) {
	Collector collector;
	// Registered first, so its exception has to be caught before the collector behind it can get
	// the same message.
	com->addMessageCallback(Listen([](std::shared_ptr<Message>) { throw std::runtime_error("callback failed"); }));
	com->addMessageCallback(Listen(collector));
	ASSERT_TRUE(com->open());
	for (uint32_t id = 1; id <= 3; id++)
		ASSERT_TRUE(device->sendRecord(Can(id, id)));
	ASSERT_TRUE(collector.waitFor(3));
	ASSERT_TRUE(com->close());
	const auto messages = collector.all();
	ASSERT_EQ(messages.size(), 3u);
	EXPECT_EQ(ArbitrationId(messages[2]), 3u);
	const auto events = reports.taken();
	EXPECT_EQ(events.size(), 3u);
	for (const auto& event : events)
		EXPECT_EQ(event, (ReportedEvent{Type::Unknown, Severity::Error}));
}

TEST_F(CommunicationTest, PausedReadsKeepBytesUntilResumed) {
	Collector collector;
	com->addMessageCallback(Listen(collector));
	ASSERT_TRUE(com->open());
	EXPECT_FALSE(com->readsArePaused());
	com->resumeReads(); // not paused: nothing happens
	EXPECT_FALSE(com->readsArePaused());

	com->pauseReads();
	EXPECT_TRUE(com->readsArePaused());
	for (uint32_t id = 1; id <= 10; id++)
		ASSERT_TRUE(device->sendRecord(Can(id, id)));
	EXPECT_GT(com->driver->receiveBuffer.size(), 0u);
	EXPECT_FALSE(collector.waitFor(1, 300ms)) << "a paused reader framed bytes";

	com->resumeReads();
	EXPECT_FALSE(com->readsArePaused());
	// Nothing is sent after the resume, so the reader has to take up the kept bytes by itself, in
	// the order they came.
	ASSERT_TRUE(collector.waitFor(10));
	const auto messages = collector.all();
	for (uint32_t i = 0; i < 10; i++)
		EXPECT_EQ(ArbitrationId(messages[i]), i + 1);
	ASSERT_TRUE(com->close());
}

TEST_F(CommunicationTest, CloseWhilePausedDoesNotHang) {
	ASSERT_TRUE(com->open());
	com->pauseReads();
	ASSERT_TRUE(device->sendRecord(Can(1, 1)));
	// Let the reader reach its park.
	std::this_thread::sleep_for(50ms);
	EXPECT_TRUE(FinishesWithin(5s, [&] { EXPECT_TRUE(com->close()); }));
	EXPECT_FALSE(com->readsArePaused());
	EXPECT_FALSE(com->readThread.joinable());
}

TEST_F(CommunicationTest, DestroyingAPausedOpenObjectDoesNotHang) {
	ASSERT_TRUE(com->open());
	com->pauseReads();
	// The destructor has to release the paused reader before it can join it. The fixture's driver
	// pointer dangles afterwards, because com owned the driver.
	EXPECT_TRUE(FinishesWithin(5s, [&] { com.reset(); }));
}

TEST_F(CommunicationTest, CloseWakesAnIdleReaderAtOnce) {
	// The reader's own wake-up is far away, so only the close can end its wait.
	com->wakeTimeout = 10s;
	for (int round = 0; round < 3; round++) {
		SCOPED_TRACE(round);
		ASSERT_TRUE(com->open());
		// Let the reader settle into its wait on the driver.
		std::this_thread::sleep_for(30ms);
		const auto start = std::chrono::steady_clock::now();
		ASSERT_TRUE(com->close());
		// Far below the 10 s timeout, so a close that merely waited for the reader's next wake-up
		// fails here.
		EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
	}
}

TEST_F(CommunicationTest, PartialPacketDoesNotKeepTheReaderBusy) {
	Collector collector;
	com->addMessageCallback(Listen(collector));
	ASSERT_TRUE(com->open());
	const auto packet = CanPacket(0x321);
	const size_t cut = packet.size() / 2;
	device->sendRawBytes({packet.begin(), packet.begin() + cut});

	timespec before{};
	timespec after{};
	// Process CPU time covers the threads of the whole program but, unlike wall time, does not
	// advance while they sleep.
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
	std::this_thread::sleep_for(500ms);
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
	// The nanosecond part may be negative and the sum still holds: from 1.9 s to 2.1 s gives 1 -
	// 0.8 = 0.2.
	const double busySeconds = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
	// A reader spinning on the held half would burn the whole half second.
	EXPECT_LT(busySeconds, 0.25);

	EXPECT_EQ(collector.size(), 0u);
	device->sendRawBytes({packet.begin() + cut, packet.end()});
	ASSERT_TRUE(collector.waitFor(1));
	EXPECT_EQ(ArbitrationId(collector.all()[0]), 0x321u);
	ASSERT_TRUE(com->close());
}

// The reader frames a batch of packets at a time; what a batch leaves in the
// buffer must be framed without new bytes to wake the reader.
TEST_F(CommunicationTest, PacketsBeyondOneBatchArriveWithoutMoreBytes) {
	// Only new bytes or this far-away wake-up could start another batch.
	com->wakeTimeout = 120s;
	Collector collector;
	com->addMessageCallback(Listen(collector));
	ASSERT_TRUE(com->open());
	constexpr uint32_t Packets = 2000;
	std::vector<uint8_t> burst;
	for (uint32_t id = 0; id < Packets; id++) {
		// The 2000 ids stay below 0x800 = 2048, so the remainder leaves them unchanged and each
		// packet carries its own index as its id.
		const auto packet = CanPacket(id % 0x800);
		burst.insert(burst.end(), packet.begin(), packet.end());
	}
	device->sendRawBytes(burst);
	// waitFor gives up after 10 s, long before the 120 s wake-up, so a reader that leaves packets
	// lying until then fails.
	ASSERT_TRUE(collector.waitFor(Packets));
	const auto messages = collector.all();
	for (uint32_t id = 0; id < Packets; id++)
		ASSERT_EQ(ArbitrationId(messages[id]), id % 0x800) << "message " << id;
	ASSERT_TRUE(com->close());
}

TEST_F(CommunicationTest, BooleanCommandSendsOneByte) {
	ASSERT_TRUE(com->open());
	const struct {
		bool value;
		uint8_t expected;
	} cases[] = {{true, 1}, {false, 0}};
	for (const auto& c : cases) {
		device->clearReceived();
		ASSERT_TRUE(com->sendCommand(Command::EnableNetworkCommunication, c.value));
		const auto received = device->waitFor(sim::CommandKey::Of(sim::command::EnableNetworkCommunication), 5s);
		ASSERT_TRUE(received.has_value());
		EXPECT_EQ(received->payload, std::vector<uint8_t>{c.expected}) << c.value;
	}
	ASSERT_TRUE(com->close());
}

TEST_F(CommunicationTest, ExtendedCommandsReachTheDevice) {
	ASSERT_TRUE(com->open());
	const std::vector<uint8_t> payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
	const struct {
		ExtendedCommand command;
		std::vector<uint8_t> arguments;
	} cases[] = {{ExtendedCommand::GetComponentVersions, {}}, {ExtendedCommand::ProtobufAPI, payload}};
	device->setDefaultBehaviour(sim::Behaviour::Silent());
	for (const auto& c : cases) {
		const auto id = static_cast<uint16_t>(c.command);
		ASSERT_TRUE(com->sendCommand(c.command, c.arguments));
		const auto received = device->waitFor(sim::CommandKey::Extended(id), 5s);
		ASSERT_TRUE(received.has_value()) << id;
		EXPECT_FALSE(received->malformed) << id;
		EXPECT_EQ(received->payload, c.arguments) << id;
	}
	ASSERT_TRUE(com->close());
}

// Sees what the extended form hands to the one-byte command form.
class RecordingCommunication : public Communication {
public:
	// Null parts suffice, because the override below records the command before it could reach an
	// encoder or driver.
	RecordingCommunication() : Communication(nullptr, nullptr, nullptr, nullptr, nullptr) {}
	using Communication::sendCommand;
	// An override hides the base overloads of the same name; the using-declaration above keeps the
	// extended form callable on this class. Because this form is virtual, the base's extended form
	// ends up here.
	bool sendCommand(Command command, std::vector<uint8_t> arguments) override {
		commands.emplace_back(command, std::move(arguments));
		return true;
	}
	std::vector<std::pair<Command, std::vector<uint8_t>>> commands;
};

TEST(CommunicationExtendedForm, PrefixesIdAndLengthAndRefusesOversizedArguments) {
	const std::vector<uint8_t> tenBytes = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};
	// The prefix is the 16-bit id and the 16-bit argument count, both low byte first: 0x41 with
	// ten arguments gives 41 00 0A 00.
	const std::vector<uint8_t> expected41 = {0x41, 0x00, 0x0A, 0x00, 0xA0, 0xA1, 0xA2,
	                                         0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};
	const struct {
		const char* name;
		ExtendedCommand command;
		size_t argumentCount;
		bool handedOn;
		std::vector<uint8_t> expectedFront; // the first bytes handed on
	} cases[] = {
	    {"no arguments", ExtendedCommand::GetComponentVersions, 0, true, {0x1A, 0x00, 0x00, 0x00}},
	    {"ten bytes", ExtendedCommand::ProtobufAPI, 10, true, expected41},
	    {"largest", ExtendedCommand::ProtobufAPI, 0xFFFF, true, {0x41, 0x00, 0xFF, 0xFF}},
	    {"one too many", ExtendedCommand::ProtobufAPI, 0x10000, false, {}},
	};
	for (const auto& c : cases) {
		RecordingCommunication com;
		std::vector<uint8_t> arguments(c.argumentCount, 0x5A);
		if (c.argumentCount == tenBytes.size())
			arguments = tenBytes;
		EXPECT_EQ(com.sendCommand(c.command, arguments), c.handedOn) << c.name;
		// A count of 0x10000 does not fit the 16-bit length and would be cut to 0, so the call
		// must refuse and hand nothing on. There is then no entry to look at.
		if (!c.handedOn) {
			EXPECT_TRUE(com.commands.empty()) << c.name;
			continue;
		}
		ASSERT_EQ(com.commands.size(), 1u) << c.name;
		EXPECT_EQ(com.commands[0].first, Command::ExtendedCommand) << c.name;
		const auto& sent = com.commands[0].second;
		// This check comes first because std::equal below reads as many bytes from sent as
		// expectedFront has. The largest case hands on 65535 + 4 = 65539 bytes.
		ASSERT_EQ(sent.size(), c.argumentCount + 4) << c.name;
		EXPECT_TRUE(std::equal(c.expectedFront.begin(), c.expectedFront.end(), sent.begin())) << c.name;
	}
}

TEST_F(CommunicationTest, SendingOnAClosedObjectFails) {
	EXPECT_FALSE(com->sendCommand(Command::RequestSerialNumber));
	EXPECT_EQ(reports.taken(), (std::vector<ReportedEvent>{{Type::DeviceCurrentlyClosed, Severity::Error}}));
}

} // namespace
} // namespace velnor::testing
