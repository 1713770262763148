// The USB serial driver against a pseudo-terminal with a simulated device
// behind it, at /dev/ttyACM0 of a /dev of the test's own.
#include "test/doubles/privatedevicestest.h"
#include "test/doubles/ptyport.h"
#include "test/velnor/platform/posix/closeflushtesting.h"
#include "test/velnor/platform/posix/drivertesting.h"
#include "test/velnor/platform/posix/pivotdtesting.h"
#include "velnor/platform/posix/cdcacm.h"

#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using velnor::testing::ReadFromRing;
using velnor::testing::WaitUntil;
using Bytes = std::vector<uint8_t>;
using Type = APIEvent::Type;
using Clock = std::chrono::steady_clock;

constexpr const char* Node = "/dev/ttyACM0";

Bytes pattern(size_t size, unsigned seed = 0) {
	Bytes bytes(size);
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 11) + seed);
	return bytes;
}

size_t threadCount() {
	size_t count = 0;
	if (DIR* tasks = ::opendir("/proc/self/task")) {
		while (const dirent* entry = ::readdir(tasks))
			count += entry->d_name[0] != '.';
		::closedir(tasks);
	}
	return count;
}

// The kernel wakes the thread that joins another before it takes the
// joined one out of the process's task list, so a thread just joined may
// still be counted for a moment, longer on a busy machine.
bool threadCountComesTo(size_t expected) {
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (threadCount() != expected) {
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

// What the driver reported through its device's reporter.
class ReportedEvents {
public:
	EventReporter reporter() {
		return [this](Type type, APIEvent::Severity) {
			std::lock_guard lock(mutex);
			types.push_back(type);
		};
	}
	std::vector<Type> take() {
		std::lock_guard lock(mutex);
		return std::exchange(types, {});
	}

private:
	std::mutex mutex;
	std::vector<Type> types;
};

class CDCACMTest : public sim::PrivateDevicesTest {
protected:
	void SetUp() override {
		sim::PrivateDevicesTest::SetUp();
		if (privateDevicesMissing())
			return;
		testing::ResetEvents();
		// The bytes here are no commands; the device must not answer them.
		simulated->setDefaultBehaviour(sim::Behaviour::Silent());
		port = std::make_unique<sim::PtyPort>(simulated, Node);
		ASSERT_TRUE(port->ready()) << port->error();
		record.handle = 10;
		threadsBefore = threadCount();
	}

	std::unique_ptr<CDCACM> makeDriver() { return std::make_unique<CDCACM>(events.reporter(), record); }

	// Both ways through the driver, checked byte for byte.
	void expectTraffic(CDCACM& driver, unsigned seed) {
		const size_t before = port->bytesFromHost().size();
		const Bytes toDevice = pattern(10000, seed);
		ASSERT_TRUE(driver.write(toDevice));
		ASSERT_TRUE(port->waitForBytesFromHost(before + toDevice.size(), 5s));
		const Bytes received = port->bytesFromHost();
		EXPECT_EQ(Bytes(received.begin() + long(before), received.end()), toDevice);

		const Bytes toHost = pattern(10000, seed + 1);
		simulated->sendRawBytes(toHost);
		EXPECT_EQ(ReadFromRing(driver, toHost.size()), toHost);
	}

	std::shared_ptr<sim::SimulatedDevice> simulated = std::make_shared<sim::SimulatedDevice>();
	std::unique_ptr<sim::PtyPort> port;
	teskdevice_t record;
	ReportedEvents events;
	size_t threadsBefore = 0;
};

TEST_F(CDCACMTest, EveryByteValuePassesBothWaysUnchanged) {
	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	EXPECT_TRUE(driver->isOpen());

	// Every byte value several times over, among them those a terminal in
	// its usual mode would translate, swallow or act on (CR, LF, XON, XOFF,
	// ^C, ^D, DEL), and writes larger than the read chunk.
	Bytes toDevice;
	for (int round = 0; round < 40; ++round)
		for (int value = 0; value < 256; ++value)
			toDevice.push_back(static_cast<uint8_t>(value ^ round));
	for (size_t at = 0; at < toDevice.size(); at += 3000)
		ASSERT_TRUE(driver->write(Bytes(toDevice.begin() + long(at),
		                                toDevice.begin() + long(std::min(toDevice.size(), at + 3000)))));
	ASSERT_TRUE(port->waitForBytesFromHost(toDevice.size(), 5s));
	EXPECT_EQ(port->bytesFromHost(), toDevice);

	simulated->sendRawBytes(toDevice);
	EXPECT_EQ(ReadFromRing(*driver, toDevice.size()), toDevice);

	EXPECT_TRUE(driver->close());
	EXPECT_FALSE(driver->isOpen());
	EXPECT_TRUE(events.take().empty());
	EXPECT_TRUE(threadCountComesTo(threadsBefore)) << threadCount();
}

TEST_F(CDCACMTest, OpenOfAnOpenPortAndCloseOfAClosedOneAreRefused) {
	auto driver = makeDriver();
	EXPECT_FALSE(driver->close());
	EXPECT_EQ(events.take(), std::vector<Type>{Type::DeviceCurrentlyClosed});
	ASSERT_TRUE(driver->open());
	EXPECT_FALSE(driver->open());
	EXPECT_EQ(events.take(), std::vector<Type>{Type::DeviceCurrentlyOpen});
	EXPECT_TRUE(driver->isOpen());
	EXPECT_TRUE(driver->close());
	EXPECT_FALSE(driver->close());
	EXPECT_EQ(events.take(), std::vector<Type>{Type::DeviceCurrentlyClosed});
	// Opened again after a close, it works as before.
	ASSERT_TRUE(driver->open());
	expectTraffic(*driver, 3);
}

TEST_F(CDCACMTest, OpenWaitsAboutFiveSecondsForANodeThatDoesNotCome) {
	record.handle = 13;
	auto driver = makeDriver();
	const auto start = Clock::now();
	EXPECT_FALSE(driver->open());
	const auto waited = Clock::now() - start;
	EXPECT_GE(waited, 4500ms);
	EXPECT_LT(waited, 8s);
	EXPECT_EQ(events.take(), std::vector<Type>{Type::DriverFailedToOpen});
	EXPECT_FALSE(driver->isOpen());
}

TEST_F(CDCACMTest, ANodeThatIsNoTerminalFailsAtOnce) {
	const int file = ::open("/dev/ttyACM3", O_CREAT | O_WRONLY, 0666);
	ASSERT_GE(file, 0);
	::close(file);
	record.handle = 13;
	auto driver = makeDriver();
	const auto start = Clock::now();
	EXPECT_FALSE(driver->open());
	EXPECT_LT(Clock::now() - start, 1s);
	EXPECT_EQ(events.take(), std::vector<Type>{Type::DriverFailedToOpen});
	EXPECT_FALSE(driver->isOpen());
	EXPECT_TRUE(threadCountComesTo(threadsBefore)) << threadCount();
}

TEST_F(CDCACMTest, ANodeThatDoesNotComeBackAfterAnUnplugIsDisconnectedOnce) {
	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	// The write thread meets the hang-up too.
	ASSERT_TRUE(driver->write({1, 2, 3}));
	port->unplug();
	ASSERT_TRUE(WaitUntil([&] { return driver->disconnected.load(); }, 2s));
	std::this_thread::sleep_for(300ms);
	EXPECT_EQ(events.take(), std::vector<Type>{Type::DeviceDisconnected});

	// Closed although disconnected, promptly, and with every thread gone.
	const auto start = Clock::now();
	EXPECT_TRUE(driver->close());
	EXPECT_LT(Clock::now() - start, 500ms);
	EXPECT_FALSE(driver->isOpen());
	EXPECT_FALSE(driver->disconnected);
	// The port's own thread went with the unplug.
	EXPECT_TRUE(threadCountComesTo(threadsBefore - 1)) << threadCount();
	EXPECT_TRUE(events.take().empty());
}

TEST_F(CDCACMTest, AReaderSlowerThanTheDeviceLosesNothing) {
	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	// Four times the receive ring, sent while nobody reads it.
	// The device waits while the port is full, so it sends on a thread of
	// its own.
	const Bytes toHost = pattern(4 * driver->receiveBuffer.capacity());
	auto sent = std::async(std::launch::async, [&] { simulated->sendRawBytes(toHost); });
	std::this_thread::sleep_for(500ms);
	EXPECT_EQ(ReadFromRing(*driver, toHost.size(), 30s), toHost);
	sent.get();
	EXPECT_EQ(driver->droppedRxBytes(), 0u);
	EXPECT_TRUE(events.take().empty());
}

TEST_F(CDCACMTest, CloseIsPromptWhileThePortDoesNotDrain) {
	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	port->holdHostBytes(true);
	for (int i = 0; i < 40; ++i)
		ASSERT_TRUE(driver->write(pattern(16384, unsigned(i))));
	std::this_thread::sleep_for(300ms);

	auto closed = std::async(std::launch::async, [&] { return driver->close(); });
	if (closed.wait_for(2s) != std::future_status::ready) {
		ADD_FAILURE() << "close waits for a port that does not drain";
		// The driver cannot be destroyed while its thread runs on.
		std::_Exit(1);
	}
	EXPECT_TRUE(closed.get());
	EXPECT_TRUE(threadCountComesTo(threadsBefore)) << threadCount();
}

// What going offline writes right before the close (the disable, the LED
// state) reaches the device instead of dying in the queue.
TEST_F(CDCACMTest, CloseSendsWhatWasQueuedBeforeIt) {
	auto driver = makeDriver();
	for (int round = 0; round < 20; ++round) {
		SCOPED_TRACE(round);
		simulated->clearReceived();
		ASSERT_TRUE(driver->open());
		testing::WriteLedStatesThenClose(*driver);
		EXPECT_EQ(testing::LedStatesTold(*simulated), testing::LedStatesWritten());
	}
	EXPECT_TRUE(events.take().empty());
}

TEST_F(CDCACMTest, APortDescriptorAboveTheSelectLimitWorks) {
	rlimit files{};
	ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
	if (files.rlim_max < 2 * FD_SETSIZE)
		GTEST_SKIP() << "the descriptor limit is below " << 2 * FD_SETSIZE;
	const rlimit raised{2 * FD_SETSIZE, files.rlim_max};
	ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
	// Every descriptor below FD_SETSIZE is taken, so the port gets one above.
	std::vector<int> fillers;
	for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0 && fd < int(FD_SETSIZE) + 8;
	     fd = ::open("/dev/null", O_RDONLY))
		fillers.push_back(fd);

	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	expectTraffic(*driver, 5);
	EXPECT_TRUE(driver->close());
	for (const int fd : fillers)
		::close(fd);
	::setrlimit(RLIMIT_NOFILE, &files);
}

TEST_F(CDCACMTest, AModeChangeReopensTheNewNodeAndTrafficGoesOn) {
	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	expectTraffic(*driver, 1);
	const std::string before = port->terminal();

	driver->modeChangeIncoming();
	ASSERT_TRUE(port->replug()) << port->error();
	EXPECT_NE(port->terminal(), before);
	const auto start = Clock::now();
	driver->awaitModeChangeComplete();
	EXPECT_LT(Clock::now() - start, 900ms);
	ASSERT_TRUE(driver->close());
	EXPECT_TRUE(driver->isOpen());
	expectTraffic(*driver, 2);
	EXPECT_TRUE(events.take().empty());

	// Closed now for good: no mode change is pending any more.
	EXPECT_TRUE(driver->close());
	EXPECT_FALSE(driver->isOpen());
	EXPECT_TRUE(threadCountComesTo(threadsBefore)) << threadCount();
}

TEST_F(CDCACMTest, AfterAModeChangeTheOldNodeIsNotReopened) {
	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	// The port stays: the first read that delivers nothing still ends the
	// reading, and close then waits for a node with another inode.
	driver->modeChangeIncoming();
	driver->awaitModeChangeComplete();
	const auto start = Clock::now();
	EXPECT_FALSE(driver->close());
	EXPECT_GE(Clock::now() - start, 4500ms);
	EXPECT_FALSE(driver->isOpen());
	EXPECT_EQ(events.take(), std::vector<Type>{Type::DriverFailedToOpen});
	EXPECT_TRUE(threadCountComesTo(threadsBefore)) << threadCount();

	// Once failed, the inode is forgotten: the same node opens again.
	ASSERT_TRUE(driver->open());
	expectTraffic(*driver, 4);
}

TEST_F(CDCACMTest, DestroyingADriverWithAPendingModeChangeNeitherReopensNorHangs) {
	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	driver->modeChangeIncoming();
	ASSERT_TRUE(port->replug()) << port->error();
	const auto start = Clock::now();
	driver.reset();
	EXPECT_LT(Clock::now() - start, 1500ms);
	EXPECT_TRUE(threadCountComesTo(threadsBefore)) << threadCount();
}

} // namespace
} // namespace velnor
