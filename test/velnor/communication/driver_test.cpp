#include "velnor/communication/driver.h"
#include "velnor/api/eventmanager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using velnor::APIEvent;
using velnor::Driver;

namespace {

// Collects what a component reports; safe to call from any thread.
class ReportLog {
public:
	velnor::EventReporter reporter() {
		return [this](APIEvent::Type type, APIEvent::Severity severity) {
			std::lock_guard lock(mutex);
			events.push_back({type, severity});
		};
	}
	std::vector<std::pair<APIEvent::Type, APIEvent::Severity>> taken() {
		std::lock_guard lock(mutex);
		return std::exchange(events, {});
	}

private:
	std::mutex mutex;
	std::vector<std::pair<APIEvent::Type, APIEvent::Severity>> events;
};

// A transport with no device behind it: the test plays its threads.
class TestDriver : public Driver {
public:
	using Driver::Driver;

	bool open() override { return opened = true; }
	bool isOpen() override { return opened; }
	bool close() override {
		closing = true;
		opened = false;
		closing = false;
		return true;
	}
	std::function<void(std::vector<velnor::FoundDevice>&)> getFinder() override { return {}; }

	size_t queued() const { return writeQueue.size_approx(); }
	bool takeOne(std::vector<uint8_t>& bytes) {
		WriteOperation op;
		if (!writeQueue.try_dequeue(op))
			return false;
		bytes = std::move(op.bytes);
		return true;
	}
	void fillQueue(size_t count) {
		for (size_t i = 0; i < count; ++i)
			ASSERT_TRUE(writeInternal({uint8_t(i)}));
	}

	using Driver::beginClose;
	using Driver::closeFlushTimeLeft;
	using Driver::sendQueuedBeforeClose;

	std::atomic<bool> opened{false};
};

const std::vector<uint8_t> somePacket = {0xAA, 0x1B, 0xA1, 0x44};

struct DriverTest : ::testing::Test {
	ReportLog log;
	TestDriver driver{log.reporter()};
};

} // namespace

// A write thread that ended (or is ending) would never send what is queued.
TEST_F(DriverTest, WriteOnADisconnectedOrClosingTransportIsRefused) {
	driver.open();
	for (std::atomic<bool>* flag : {&driver.disconnected, &driver.closing}) {
		*flag = true;
		EXPECT_FALSE(driver.write(somePacket));
		*flag = false;
		EXPECT_EQ(driver.queued(), 0u);
		EXPECT_EQ(log.taken(), (decltype(log.taken()){{APIEvent::Type::FailedToWrite, APIEvent::Severity::Error}}));
	}
}

// A close lets out what was written before it, in order, and refuses what
// comes after; the wake-up a transport gives its write thread is no write.
TEST_F(DriverTest, CloseSendsWhatWasQueuedBeforeItAndRefusesWhatFollows) {
	driver.open();
	for (uint8_t i = 1; i <= 3; ++i)
		ASSERT_TRUE(driver.write({i}));
	driver.beginClose();
	EXPECT_FALSE(driver.write({4}));
	EXPECT_EQ(log.taken(), (decltype(log.taken()){{APIEvent::Type::FailedToWrite, APIEvent::Severity::Error}}));
	ASSERT_TRUE(driver.writeInternal({}));

	std::vector<std::vector<uint8_t>> sent;
	driver.sendQueuedBeforeClose([&](Driver::WriteOperation& operation) {
		sent.push_back(operation.bytes);
		return true;
	});
	EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{1}, {2}, {3}}));
	EXPECT_EQ(driver.queued(), 0u);
	EXPECT_TRUE(log.taken().empty());
}

// A device that does not take its bytes holds a close only for the close's
// limit; what was not sent by then is reported once, and a send that failed
// (and said why) ends the sending without a second report.
TEST_F(DriverTest, CloseGivesUpOnWhatTheDeviceDoesNotTakeInTime) {
	driver.open();
	driver.fillQueue(3);
	driver.beginClose();
	size_t tried = 0;
	const auto started = std::chrono::steady_clock::now();
	driver.sendQueuedBeforeClose([&](Driver::WriteOperation&) {
		++tried;
		while (driver.closeFlushTimeLeft())
			std::this_thread::sleep_for(1ms);
		return true;
	});
	EXPECT_GE(std::chrono::steady_clock::now() - started, Driver::CloseFlushLimit);
	EXPECT_EQ(tried, 1u);
	EXPECT_EQ(log.taken(), (decltype(log.taken()){{APIEvent::Type::FailedToWrite, APIEvent::Severity::Warning}}));

	driver.fillQueue(3);
	driver.beginClose();
	tried = 0;
	driver.sendQueuedBeforeClose([&](Driver::WriteOperation&) {
		++tried;
		return false;
	});
	EXPECT_EQ(tried, 1u);
	EXPECT_TRUE(log.taken().empty());
}

// On a transport's own read thread, which is not marked for downgrading, an
// error would only become that thread's last error.
TEST(DriverEvents, LostChunkReachesTheEventListFromATransportThread) {
	auto& events = velnor::EventManager::GetInstance();
	events.discard();
	TestDriver driver([](APIEvent::Type type, APIEvent::Severity severity) {
		velnor::EventManager::GetInstance().add(type, severity);
	});
	std::thread transport([&] {
		std::vector<uint8_t> fill(0x80000, 0x11);
		driver.pushRx(fill.data(), fill.size());
		const uint8_t a[] = {1, 2}, b[] = {3, 4};
		driver.pushRx(a, 2);
		driver.pushRx(b, 2);
	});
	transport.join();
	EXPECT_EQ(events.count(velnor::EventFilter(APIEvent::Type::FailedToRead)), 1u);
}

TEST_F(DriverTest, WriteOnAClosedTransportIsRefused) {
	EXPECT_FALSE(driver.write(somePacket));
	EXPECT_EQ(driver.queued(), 0u);
	EXPECT_EQ(log.taken(), (decltype(log.taken()){{APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error}}));
}

TEST_F(DriverTest, WriteQueuesACopyOfTheBytes) {
	driver.open();
	std::vector<uint8_t> bytes = somePacket;
	ASSERT_TRUE(driver.write(bytes));
	bytes[0] = 0;
	std::vector<uint8_t> sent;
	ASSERT_TRUE(driver.takeOne(sent));
	EXPECT_EQ(sent, somePacket);
	EXPECT_TRUE(log.taken().empty());
}

TEST_F(DriverTest, QueueFullnessLimits) {
	const struct {
		size_t queued;
		bool full;
		bool almostFull;
	} cases[] = {{0, false, false}, {37, false, false}, {38, false, true}, {50, false, true}, {51, true, true}};
	for (const auto& c : cases) {
		TestDriver d(log.reporter());
		d.fillQueue(c.queued);
		EXPECT_EQ(d.writeQueueFull(), c.full) << c.queued;
		EXPECT_EQ(d.writeQueueAlmostFull(), c.almostFull) << c.queued;
	}
}

TEST_F(DriverTest, NonBlockingWriteFailsAtOnceOnAFullQueue) {
	driver.open();
	driver.blockOnFullQueue = false;
	driver.fillQueue(50);
	EXPECT_TRUE(driver.write(somePacket)) << "50 queued is not full";
	EXPECT_FALSE(driver.write(somePacket));
	EXPECT_EQ(driver.queued(), 51u);
	EXPECT_EQ(log.taken(), (decltype(log.taken()){{APIEvent::Type::TransmitBufferFull, APIEvent::Severity::Error}}));
}

TEST_F(DriverTest, BlockingWriteWaitsUntil37OrFewerRemain) {
	driver.open();
	driver.fillQueue(51);
	auto writer = std::async(std::launch::async, [&] { return driver.write(somePacket); });
	EXPECT_EQ(writer.wait_for(50ms), std::future_status::timeout) << "51 queued is full";

	std::vector<uint8_t> taken;
	while (driver.queued() > 38)
		ASSERT_TRUE(driver.takeOne(taken));
	EXPECT_EQ(writer.wait_for(50ms), std::future_status::timeout) << "38 queued is still almost full";

	ASSERT_TRUE(driver.takeOne(taken));
	ASSERT_EQ(writer.wait_for(5s), std::future_status::ready);
	EXPECT_TRUE(writer.get());
	EXPECT_EQ(driver.queued(), 38u);
	EXPECT_TRUE(log.taken().empty());
}

// Writers from many threads block on a full queue; each way the transport
// can go away releases all of them with false, and each hears why.
TEST_F(DriverTest, BlockedWritersAreReleasedWhenTheTransportGoesAway) {
	using Type = APIEvent::Type;
	const struct {
		const char* name;
		std::function<void(TestDriver&)> goAway;
		std::vector<Type> reasons;
	} cases[] = {
	    {"closing", [](TestDriver& d) { d.closing = true; }, {Type::FailedToWrite}},
	    {"disconnected", [](TestDriver& d) { d.disconnected = true; }, {Type::FailedToWrite}},
	    // A close quicker than one poll: `closing` is back to false before
	    // any writer looks at it, or so nearly always; one that looks while
	    // it is set hears of the close in progress.
	    {"closed", [](TestDriver& d) { d.close(); }, {Type::DeviceCurrentlyClosed, Type::FailedToWrite}},
	};
	for (const auto& c : cases) {
		TestDriver d(log.reporter());
		d.open();
		d.fillQueue(51);
		constexpr int writerCount = 8;
		std::vector<std::future<bool>> writers;
		for (int i = 0; i < writerCount; ++i)
			writers.push_back(std::async(std::launch::async, [&] { return d.write(somePacket); }));
		std::this_thread::sleep_for(30ms);
		c.goAway(d);
		for (auto& w : writers) {
			ASSERT_EQ(w.wait_for(5s), std::future_status::ready) << c.name;
			EXPECT_FALSE(w.get()) << c.name;
		}
		EXPECT_EQ(d.queued(), 51u) << c.name;
		const auto events = log.taken();
		EXPECT_EQ(events.size(), size_t(writerCount)) << c.name;
		for (const auto& [type, severity] : events) {
			EXPECT_NE(std::find(c.reasons.begin(), c.reasons.end(), type), c.reasons.end()) << c.name;
			EXPECT_EQ(severity, APIEvent::Severity::Error) << c.name;
		}
	}
}

// A write thread drains while many writers keep the queue at its limit;
// every accepted write arrives exactly once.
TEST_F(DriverTest, ManyWritersOneDrainerLoseNothing) {
	driver.open();
	constexpr int writers = 6, perWriter = 400;
	std::atomic<int> accepted{0};
	std::atomic<bool> stop{false};
	std::vector<int> counts(writers * perWriter, 0);

	std::thread drainer([&] {
		std::vector<uint8_t> bytes;
		while (!stop || driver.queued() > 0) {
			if (!driver.takeOne(bytes)) {
				std::this_thread::yield();
				continue;
			}
			counts[bytes[0] * perWriter + (bytes[1] | bytes[2] << 8)]++;
		}
	});
	std::vector<std::thread> threads;
	for (int w = 0; w < writers; ++w) {
		threads.emplace_back([&, w] {
			for (int i = 0; i < perWriter; ++i) {
				if (driver.write({uint8_t(w), uint8_t(i), uint8_t(i >> 8)}))
					++accepted;
			}
		});
	}
	for (auto& t : threads)
		t.join();
	stop = true;
	drainer.join();
	EXPECT_EQ(accepted, writers * perWriter);
	for (int c : counts)
		ASSERT_EQ(c, 1);
}

TEST_F(DriverTest, PushRxIsAllOrNothing) {
	std::vector<uint8_t> big(0x80000 - 3, 0x11);
	EXPECT_TRUE(driver.pushRx(big.data(), big.size()));
	const uint8_t four[] = {1, 2, 3, 4};
	EXPECT_FALSE(driver.pushRx(four, 4));
	EXPECT_EQ(driver.receiveBuffer.size(), big.size());
	EXPECT_TRUE(driver.pushRx(four, 3));
	EXPECT_EQ(driver.receiveBuffer.size(), 0x80000u);
}

// A refused chunk offered again is a retry and loses nothing; a refused chunk
// followed by a different one is lost: counted, reported once per hole and
// marked so that the consumer never joins the bytes on both sides.
TEST_F(DriverTest, RefusedChunksAreRetriedOrCountedAsAHole) {
	std::vector<uint8_t> fill(0x80000 - 2, 0x11);
	ASSERT_TRUE(driver.pushRx(fill.data(), fill.size()));
	const uint8_t a[] = {1, 2, 3, 4}, b[] = {5, 6, 7, 8}, c[] = {9, 10};

	EXPECT_FALSE(driver.pushRx(a, 4));
	EXPECT_FALSE(driver.pushRx(a, 4));
	driver.receiveBuffer.pop(fill.size());
	EXPECT_TRUE(driver.pushRx(a, 4)) << "the retry gets in";
	EXPECT_EQ(driver.droppedRxChunks(), 0u);
	EXPECT_TRUE(log.taken().empty());
	EXPECT_FALSE(driver.receiveBuffer.holeWithin(driver.receiveBuffer.size()));

	driver.receiveBuffer.clear();
	ASSERT_TRUE(driver.pushRx(fill.data(), fill.size()));
	EXPECT_FALSE(driver.pushRx(a, 4));
	EXPECT_FALSE(driver.pushRx(b, 4)) << "a is given up, b refused as well";
	EXPECT_TRUE(driver.pushRx(c, 2));
	EXPECT_EQ(driver.droppedRxChunks(), 2u);
	EXPECT_EQ(driver.droppedRxBytes(), 8u);
	EXPECT_EQ(log.taken(), (decltype(log.taken()){{APIEvent::Type::FailedToRead, APIEvent::Severity::Warning}}));
	EXPECT_FALSE(driver.receiveBuffer.holeWithin(fill.size()));
	EXPECT_TRUE(driver.receiveBuffer.holeWithin(fill.size() + 1)) << "the hole lies between the fill and c";
}

TEST_F(DriverTest, ReadWaitTakesEverythingHeld) {
	std::vector<uint8_t> bytes(25);
	for (size_t i = 0; i < bytes.size(); ++i)
		bytes[i] = uint8_t(i);
	ASSERT_TRUE(driver.pushRx(bytes.data(), bytes.size()));
	std::vector<uint8_t> into;
	EXPECT_TRUE(driver.readWait(into, 100ms, 10));
	EXPECT_EQ(into, bytes);
	EXPECT_EQ(driver.receiveBuffer.size(), 0u);

	into.assign(3, 0xEE);
	EXPECT_FALSE(driver.readWait(into, 20ms, 10));
	EXPECT_TRUE(into.empty());
}

TEST_F(DriverTest, ClearBuffersEmptiesBothAndWakesWaiters) {
	driver.open();
	ASSERT_TRUE(driver.write(somePacket));
	ASSERT_TRUE(driver.pushRx(somePacket.data(), 2));

	std::atomic<int> tests{0};
	auto waiter = std::async(std::launch::async, [&] {
		return driver.waitForRx(
		    [&] {
			    ++tests;
			    return driver.receiveBuffer.size() > 2;
		    },
		    400ms);
	});
	while (tests == 0)
		std::this_thread::yield();
	std::this_thread::sleep_for(20ms);
	const int before = tests;
	driver.clearBuffers();
	EXPECT_EQ(driver.receiveBuffer.size(), 0u);
	EXPECT_EQ(driver.queued(), 0u);

	const auto deadline = std::chrono::steady_clock::now() + 100ms;
	while (tests == before && std::chrono::steady_clock::now() < deadline)
		std::this_thread::yield();
	EXPECT_GT(tests, before) << "the clear woke the waiter";
	EXPECT_EQ(waiter.wait_for(0ms), std::future_status::timeout) << "and it went on waiting";
	EXPECT_FALSE(waiter.get());
}

// The communication read thread waits up to 1000 ms at a time; a lone reply
// pushed during that wait must be seen at once.
// The reader is woken by the push, not by the end of its wait, however slow
// the machine is to run it.
TEST_F(DriverTest, ABytePushedWhileTheReaderWaitsIsSeenAtOnce) {
	const auto wait = 60s;
	std::promise<std::chrono::steady_clock::time_point> seen;
	std::thread reader([&] {
		driver.waitForRx(1, wait);
		seen.set_value(std::chrono::steady_clock::now());
	});
	std::this_thread::sleep_for(50ms);
	const auto pushed = std::chrono::steady_clock::now();
	ASSERT_TRUE(driver.pushRx(somePacket.data(), somePacket.size()));
	const auto latency = seen.get_future().get() - pushed;
	reader.join();
	EXPECT_LT(latency, wait / 2);
}

// The push lands anywhere around the reader's test of the buffer; a lost
// notify would leave the reader waiting for its whole time-out.
TEST_F(DriverTest, NoWakeUpIsLostWhateverTheTiming) {
	for (int round = 0; round < 300; ++round) {
		std::atomic<bool> started{false};
		auto reader = std::async(std::launch::async, [&] {
			started = true;
			return driver.waitForRx(1, 2000ms);
		});
		while (!started)
			std::this_thread::yield();
		for (int spin = 0; spin < round % 50; ++spin)
			std::this_thread::yield();
		ASSERT_TRUE(driver.pushRx(somePacket.data(), 1));
		ASSERT_EQ(reader.wait_for(1000ms), std::future_status::ready) << "round " << round;
		EXPECT_TRUE(reader.get());
		driver.receiveBuffer.clear();
	}
}
